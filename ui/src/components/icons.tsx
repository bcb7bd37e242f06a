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

interface LineIconProps {
  size: number;
  strokeWidth?: number;
  className?: string;
  children: ComponentChildren;
}

function LineIcon({ size, strokeWidth = 2, className, children }: LineIconProps) {
  return (
    <svg
      class={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={strokeWidth}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

const CARD_ICON = 14;

export function PersonIcon() {
  return (
    <LineIcon size={CARD_ICON}>
      <circle cx="12" cy="8" r="4" />
      <path d="M4 21v-1a6 6 0 0 1 6-6h4a6 6 0 0 1 6 6v1" />
    </LineIcon>
  );
}

export function KeyIcon() {
  return (
    <LineIcon size={CARD_ICON}>
      <circle cx="7.5" cy="15.5" r="4.5" />
      <path d="M10.7 12.3L21 2M16 7l3 3M18.5 4.5l2 2" />
    </LineIcon>
  );
}

export function EyeIcon() {
  return (
    <LineIcon size={CARD_ICON}>
      <path d="M1 12s4-8 11-8 11 8 11 8-4 8-11 8-11-8-11-8z" />
      <circle cx="12" cy="12" r="3" />
    </LineIcon>
  );
}

export function GlobeIcon() {
  return (
    <LineIcon size={CARD_ICON}>
      <circle cx="12" cy="12" r="10" />
      <path d="M2 12h20M12 2a15 15 0 0 1 4 10 15 15 0 0 1-4 10 15 15 0 0 1-4-10 15 15 0 0 1 4-10z" />
    </LineIcon>
  );
}

export function MonitorIcon() {
  return (
    <LineIcon size={CARD_ICON}>
      <rect x="2" y="3" width="20" height="14" rx="2" />
      <path d="M8 21h8M12 17v4" />
    </LineIcon>
  );
}

export function UploadIcon() {
  return (
    <LineIcon size={13}>
      <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4M17 8l-5-5-5 5M12 3v12" />
    </LineIcon>
  );
}

export function InfoIcon() {
  return (
    <LineIcon size={CARD_ICON}>
      <circle cx="12" cy="12" r="10" />
      <path d="M12 16v-4M12 8h.01" />
    </LineIcon>
  );
}

export function BugIcon() {
  return (
    <LineIcon size={CARD_ICON}>
      <rect x="8" y="6" width="8" height="14" rx="4" />
      <path d="M9 7l-2-3M15 7l2-3M8 11H3M21 11h-5M8 16H4M20 16h-4M12 10v10" />
    </LineIcon>
  );
}

export function CheckIcon() {
  return (
    <LineIcon size={CARD_ICON} strokeWidth={2.5}>
      <polyline points="20 6 9 17 4 12" />
    </LineIcon>
  );
}

export function SearchIcon() {
  return (
    <LineIcon size={14}>
      <circle cx="11" cy="11" r="7" />
      <path d="M21 21l-4.35-4.35" />
    </LineIcon>
  );
}

export function CrossIcon() {
  return (
    <LineIcon size={13}>
      <path d="M18 6L6 18M6 6l12 12" />
    </LineIcon>
  );
}

export function FolderIcon() {
  return (
    <LineIcon size={12}>
      <path d="M22 19a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5l2 3h9a2 2 0 0 1 2 2z" />
    </LineIcon>
  );
}

export function LoadingSpinner() {
  return (
    <svg class="loading-spinner" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true">
      <circle cx="12" cy="12" r="10" stroke-opacity="0.2" />
      <path d="M12 2a10 10 0 0 1 10 10" stroke-linecap="round" />
    </svg>
  );
}

export function ShieldIcon() {
  return (
    <LineIcon size={22} strokeWidth={1.8}>
      <path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z" />
    </LineIcon>
  );
}

/** The connection card's cancel mark: heavier than the search box's cross. */
export function CancelIcon() {
  return (
    <LineIcon size={13} strokeWidth={2.5}>
      <line x1="18" y1="6" x2="6" y2="18" />
      <line x1="6" y1="6" x2="18" y2="18" />
    </LineIcon>
  );
}

export function PowerIcon() {
  return (
    <LineIcon size={13} strokeWidth={2.2}>
      <path d="M18.36 6.64A9 9 0 1 1 5.64 6.64" />
      <line x1="12" y1="2" x2="12" y2="12" />
    </LineIcon>
  );
}

/** A quarter arc over a faint ring; the style sheet turns it. */
export function SpinnerIcon({ size }: { size: number }) {
  return (
    <LineIcon size={size} strokeWidth={2.5} className="vpn-spinner">
      <circle cx="12" cy="12" r="9" stroke-opacity="0.2" />
      <path d="M12 3a9 9 0 0 1 9 9" />
    </LineIcon>
  );
}
