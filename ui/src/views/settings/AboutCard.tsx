import { useState } from "preact/hooks";
import { InfoIcon } from "../../components/icons";
import { APP_VERSION } from "../../lib/appVersion";
import { Card } from "./Card";

const DEVELOPER_UNLOCK_CLICKS = 5;

/** `onUnlock` is called once, at the fifth click on the version in one visit. */
export function AboutCard({ onUnlock }: { onUnlock: () => void }) {
  const [versionClicks, setVersionClicks] = useState(0);

  const countVersionClick = (): void => {
    if (versionClicks >= DEVELOPER_UNLOCK_CLICKS) return;
    const clicks = versionClicks + 1;
    setVersionClicks(clicks);
    if (clicks === DEVELOPER_UNLOCK_CLICKS) onUnlock();
  };

  return (
    <Card icon={<InfoIcon />} title="About">
      <div class="about-row">
        <span class="about-label">Kestrova</span>
        <span class="about-version" onClick={countVersionClick}>
          v{APP_VERSION}
        </span>
      </div>
      <div class="about-row">
        <span class="about-label-muted">Dalvern Technologies</span>
      </div>
    </Card>
  );
}
