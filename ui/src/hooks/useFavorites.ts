import { useCallback, useRef, useState } from "preact/hooks";
import type { Device } from "../lib/deviceTree";
import { FAVORITES_KEY, storeJson, storedJson } from "../lib/storage";

/**
 * A starred device is stored as `name`, `openhash`, `cesta`, `ip` (a snapshot; only `openhash`
 * ties it to the device), a hand-made entry as `name`, `ip`. Members the device did not have are
 * left out; a stored list may hold nulls.
 */
export interface Favorite {
  name?: string | null;
  openhash?: string | null;
  cesta?: string | null;
  ip?: Device["ip"] | null;
}

export interface FavoritesStore {
  favorites: Favorite[];
  addFavorite: (entry: Favorite) => void;
  removeFavorite: (index: number) => void;
  toggleFavoriteByHash: (hash: Device["hash"], name: Device["name"], cesta: string, ip: Device["ip"]) => void;
}

/**
 * A missing or unreadable value is an empty list, and an entry that is not an object is skipped:
 * both views read the members of every entry. The value stays stored as it is until the next
 * write, which stores the list as read.
 */
export function loadFavorites(): Favorite[] {
  const stored = storedJson(FAVORITES_KEY);
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (entry: unknown): entry is Favorite => typeof entry === "object" && entry !== null && !Array.isArray(entry),
  );
}

export function saveFavorites(favorites: readonly Favorite[]): void {
  storeJson(FAVORITES_KEY, favorites);
}

/**
 * The list as it stands after the last operation: each operation starts from it rather than from
 * the last drawing, so two clicks before a redraw both count. Storage is written before the page
 * shows the new list, so the two never differ.
 */
export function useFavorites(): FavoritesStore {
  const [favorites, setFavorites] = useState(loadFavorites);
  const current = useRef(favorites);

  const update = useCallback((change: (list: Favorite[]) => Favorite[]) => {
    const next = change(current.current);
    saveFavorites(next);
    current.current = next;
    setFavorites(next);
  }, []);

  const addFavorite = useCallback((entry: Favorite) => update((list) => [...list, entry]), [update]);

  const removeFavorite = useCallback(
    (index: number) => update((list) => list.filter((_, position) => position !== index)),
    [update],
  );

  const toggleFavoriteByHash = useCallback(
    (hash: Device["hash"], name: Device["name"], cesta: string, ip: Device["ip"]) =>
      update((list) => {
        // Exact text; a missing member matches a missing one, so a device without a link finds
        // the first hand-made entry.
        const found = list.findIndex((entry) => entry.openhash === hash);
        if (found >= 0) return list.filter((_, position) => position !== found);
        return [...list, { name, openhash: hash, cesta, ip }];
      }),
    [update],
  );

  return { favorites, addFavorite, removeFavorite, toggleFavoriteByHash };
}
