import { useCallback, useEffect, useRef } from "preact/hooks";

type Inputs = readonly unknown[];

/** The effect's own clean-up, if it has one. */
type Cleanup = void | (() => void);

/**
 * `useEffect` for work that ends after the effect itself: an answer, a timer, a loop. The
 * effect is handed `live`, which turns false as soon as this run is cleaned up (the component
 * is gone, or its inputs changed and a newer run began), so late work of an old run changes
 * nothing. The hook answers the same question for the component as a whole, for handlers whose
 * work outlives the event that started it: true from the first draw until the last run ends.
 */
export function useLiveEffect(effect: (live: () => boolean) => Cleanup, inputs: Inputs): () => boolean {
  const shown = useRef(true);
  useEffect(() => {
    let live = true;
    shown.current = true;
    const cleanup = effect(() => live);
    return () => {
      live = false;
      shown.current = false;
      cleanup?.();
    };
    // The lint checks each caller's inputs against its effect instead.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, inputs);
  return useCallback(() => shown.current, []);
}
