import type { ComponentChildren } from "preact";

function NavIcon({ children }: { children: ComponentChildren }) {
  return (
    <svg
      width="20"
      height="20"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export function GridIcon() {
  return (
    <NavIcon>
      <rect x="2" y="2" width="9" height="9" rx="2" />
      <rect x="13" y="2" width="9" height="9" rx="2" />
      <rect x="2" y="13" width="9" height="9" rx="2" />
      <rect x="13" y="13" width="9" height="9" rx="2" />
    </NavIcon>
  );
}

export function StarIcon() {
  return (
    <NavIcon>
      <polygon points="12 2 15.09 8.26 22 9.27 17 14.14 18.18 21.02 12 17.77 5.82 21.02 7 14.14 2 9.27 8.91 8.26 12 2" />
    </NavIcon>
  );
}

// Eight teeth on a 7.4 root circle, tips at radius 10, around the hub.
const GEAR_OUTLINE =
  "M10.44 4.77L10.67 2.09L13.33 2.09L13.56 4.77A7.4 7.4 0 0 1 16.01 5.78L18.07 4.05L19.95 5.93L18.22 7.99" +
  "A7.4 7.4 0 0 1 19.23 10.44L21.91 10.67L21.91 13.33L19.23 13.56A7.4 7.4 0 0 1 18.22 16.01L19.95 18.07" +
  "L18.07 19.95L16.01 18.22A7.4 7.4 0 0 1 13.56 19.23L13.33 21.91L10.67 21.91L10.44 19.23A7.4 7.4 0 0 1 7.99 18.22" +
  "L5.93 19.95L4.05 18.07L5.78 16.01A7.4 7.4 0 0 1 4.77 13.56L2.09 13.33L2.09 10.67L4.77 10.44" +
  "A7.4 7.4 0 0 1 5.78 7.99L4.05 5.93L5.93 4.05L7.99 5.78A7.4 7.4 0 0 1 10.44 4.77Z";

export function GearIcon() {
  return (
    <NavIcon>
      <path d={GEAR_OUTLINE} />
      <circle cx="12" cy="12" r="3" />
    </NavIcon>
  );
}
