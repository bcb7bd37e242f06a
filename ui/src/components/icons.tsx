import type { ComponentChildren } from "preact";

// Every icon is an outline on the 24-unit grid, stroked in currentColor so that it takes the
// colour of the element around it (white on the active tab, green in a connected card, …).

interface LineIconProps {
  size: number;
  strokeWidth: number;
  /** Round joins as well as round caps; the plain crosses and the spinner have no corners. */
  roundJoins?: boolean;
  className?: string;
  children: ComponentChildren;
}

function LineIcon({ size, strokeWidth, roundJoins = true, className, children }: LineIconProps) {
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
      stroke-linejoin={roundJoins ? "round" : undefined}
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

// Navigation bar: 20 px, stroke 1.8.

const NAV_SIZE = 20;
const NAV_STROKE = 1.8;

export function GridIcon() {
  return (
    <LineIcon size={NAV_SIZE} strokeWidth={NAV_STROKE}>
      <rect x="2" y="2" width="9" height="9" rx="2" />
      <rect x="13" y="2" width="9" height="9" rx="2" />
      <rect x="2" y="13" width="9" height="9" rx="2" />
      <rect x="13" y="13" width="9" height="9" rx="2" />
    </LineIcon>
  );
}

export function StarIcon() {
  return (
    <LineIcon size={NAV_SIZE} strokeWidth={NAV_STROKE}>
      <polygon points="12 2 15.09 8.26 22 9.27 17 14.14 18.18 21.02 12 17.77 5.82 21.02 7 14.14 2 9.27 8.91 8.26 12 2" />
    </LineIcon>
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
    <LineIcon size={NAV_SIZE} strokeWidth={NAV_STROKE}>
      <path d={GEAR_OUTLINE} />
      <circle cx="12" cy="12" r="3" />
    </LineIcon>
  );
}

// Settings cards: 14 px, stroke 2 (the upload arrow 13 px, the check mark stroke 2.5).

const CARD_SIZE = 14;
const CARD_STROKE = 2;

export function PersonIcon() {
  return (
    <LineIcon size={CARD_SIZE} strokeWidth={CARD_STROKE}>
      <circle cx="12" cy="8" r="4" />
      <path d="M4 21v-1a7 7 0 0 1 7-7h2a7 7 0 0 1 7 7v1" />
    </LineIcon>
  );
}

export function KeyIcon() {
  return (
    <LineIcon size={CARD_SIZE} strokeWidth={CARD_STROKE}>
      <circle cx="7.5" cy="16.5" r="4.5" />
      <path d="M10.7 13.3L20.5 3.5M17 7l3 3M14.5 9.5l2 2" />
    </LineIcon>
  );
}

export function EyeIcon() {
  return (
    <LineIcon size={CARD_SIZE} strokeWidth={CARD_STROKE}>
      <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z" />
      <circle cx="12" cy="12" r="3" />
    </LineIcon>
  );
}

export function GlobeIcon() {
  return (
    <LineIcon size={CARD_SIZE} strokeWidth={CARD_STROKE}>
      <circle cx="12" cy="12" r="10" />
      <path d="M2 12h20" />
      <path d="M12 2a15 15 0 0 1 4 10 15 15 0 0 1-4 10 15 15 0 0 1-4-10 15 15 0 0 1 4-10z" />
    </LineIcon>
  );
}

export function MonitorIcon() {
  return (
    <LineIcon size={CARD_SIZE} strokeWidth={CARD_STROKE}>
      <rect x="2" y="3" width="20" height="14" rx="2" />
      <path d="M8 21h8M12 17v4" />
    </LineIcon>
  );
}

export function UploadIcon() {
  return (
    <LineIcon size={13} strokeWidth={CARD_STROKE}>
      <path d="M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4" />
      <path d="M12 15V3M7 8l5-5 5 5" />
    </LineIcon>
  );
}

export function InfoIcon() {
  return (
    <LineIcon size={CARD_SIZE} strokeWidth={CARD_STROKE}>
      <circle cx="12" cy="12" r="10" />
      <path d="M12 16v-5M12 8h.01" />
    </LineIcon>
  );
}

/** The insect of the Developer card. */
export function BugIcon() {
  return (
    <LineIcon size={CARD_SIZE} strokeWidth={CARD_STROKE}>
      <path d="M9 7.5a3 3 0 0 1 6 0" />
      <rect x="7.5" y="8" width="9" height="13" rx="4.5" />
      <path d="M12 11v10M10 4.5L8.5 3M14 4.5L15.5 3" />
      <path d="M7.5 12H3M21 12h-4.5M7.5 17L4 19M16.5 17l3.5 2M7.5 9.5L4.5 7.5M16.5 9.5l3-2" />
    </LineIcon>
  );
}

export function CheckIcon() {
  return (
    <LineIcon size={CARD_SIZE} strokeWidth={2.5}>
      <polyline points="20 6 9 17 4 12" />
    </LineIcon>
  );
}

// Device list and search bar.

export function SearchIcon() {
  return (
    <LineIcon size={14} strokeWidth={2}>
      <circle cx="11" cy="11" r="7" />
      <path d="M20 20l-4-4" />
    </LineIcon>
  );
}

export function FolderIcon() {
  return (
    <LineIcon size={12} strokeWidth={2}>
      <path d="M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
    </LineIcon>
  );
}

function Cross({ strokeWidth }: { strokeWidth: number }) {
  return (
    <LineIcon size={13} strokeWidth={strokeWidth} roundJoins={false}>
      <line x1="18" y1="6" x2="6" y2="18" />
      <line x1="6" y1="6" x2="18" y2="18" />
    </LineIcon>
  );
}

/** The search bar's clear button: a 13 px cross. */
export function CrossIcon() {
  return <Cross strokeWidth={2} />;
}

// Connection card.

/** The cancel button's cross, heavier than the search bar's. */
export function CancelIcon() {
  return <Cross strokeWidth={2.5} />;
}

export function ShieldIcon() {
  return (
    <LineIcon size={22} strokeWidth={1.8}>
      <path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z" />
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

function Spinner({ size, className }: { size: number; className: string }) {
  return (
    <LineIcon size={size} strokeWidth={2.5} roundJoins={false} className={className}>
      <circle cx="12" cy="12" r="9" stroke-opacity="0.2" />
      <path d="M12 3a9 9 0 0 1 9 9" />
    </LineIcon>
  );
}

/** A quarter arc over a faint ring; the style sheet turns it. */
export function SpinnerIcon({ size }: { size: number }) {
  return <Spinner size={size} className="vpn-spinner" />;
}

/** The device list's loading spinner, drawn like the card's at 36 px. */
export function LoadingSpinner() {
  return <Spinner size={36} className="loading-spinner" />;
}
