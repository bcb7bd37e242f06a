import { Fragment } from "preact";
import type { Translator } from "../i18n/translations";

export interface SidecarErrorScreenProps {
  t: Translator;
}

const ERROR_RED = "rgba(239,68,68,0.8)";

export function SidecarErrorScreen({ t }: SidecarErrorScreenProps) {
  const lines = t("sidecarErrorDesc").split("\n");
  return (
    <div class="sidecar-error">
      <svg
        width="36"
        height="36"
        viewBox="0 0 24 24"
        fill="none"
        stroke={ERROR_RED}
        stroke-width="1.5"
        stroke-linecap="round"
        aria-hidden="true"
      >
        <circle cx="12" cy="12" r="10" />
        <line x1="12" y1="8" x2="12" y2="12" />
        <circle cx="12" cy="16" r="0.5" fill={ERROR_RED} />
      </svg>
      <div class="sidecar-error-title">{t("sidecarErrorTitle")}</div>
      <div class="sidecar-error-desc">
        {lines.map((line, index) => (
          <Fragment key={index}>
            {index > 0 && <br />}
            {line}
          </Fragment>
        ))}
      </div>
      <button type="button" class="sidecar-retry-btn" onClick={() => window.location.reload()}>
        {t("restart")}
      </button>
    </div>
  );
}
