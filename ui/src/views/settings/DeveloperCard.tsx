import { useState } from "preact/hooks";
import { BugIcon } from "../../components/icons";
import { DEV_MODE_KEY, storeFlag, storedFlag } from "../../lib/storage";
import { Card, Toggle } from "./Card";

export function DeveloperCard() {
  const [devToolsOnStart, setDevToolsOnStart] = useState(() => storedFlag(DEV_MODE_KEY));

  const toggleDevTools = (): void => {
    const on = !devToolsOnStart;
    setDevToolsOnStart(on);
    storeFlag(DEV_MODE_KEY, on);
  };

  return (
    <Card icon={<BugIcon />} title="Developer">
      <div class="settings-row">
        <span class="settings-row-label">DevTools on startup</span>
        <Toggle on={devToolsOnStart} onToggle={toggleDevTools} />
      </div>
    </Card>
  );
}
