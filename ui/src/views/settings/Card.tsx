import type { ComponentChildren } from "preact";

export function Card({
  icon,
  title,
  children,
}: {
  icon: ComponentChildren;
  title: string;
  children: ComponentChildren;
}) {
  return (
    <div class="sc">
      <div class="sc-head">
        <span class="sc-head-icon">{icon}</span>
        <span class="sc-head-title">{title}</span>
      </div>
      <div class="sc-body">{children}</div>
    </div>
  );
}

export function Toggle({ on, onToggle }: { on: boolean; onToggle: () => void }) {
  return (
    <div class={on ? "toggle-switch on" : "toggle-switch"} role="switch" aria-checked={on} onClick={onToggle}>
      <div class="toggle-knob" />
    </div>
  );
}
