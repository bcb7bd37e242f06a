// Fetching the account's device tree with the stored sign-in details.

import type { Translator } from "../i18n/translations";
import type { DeviceTree } from "./deviceTree";
import { decryptSecret } from "./hostCommands";
import { BAD_CREDENTIALS, fetchDeviceTree } from "./sidecarClient";
import { loadStoredLogin } from "./storage";

/**
 * The plain password for a stored one. When the host cannot decrypt it (an
 * older install stored it unprotected, or it was protected for another user)
 * the stored text itself is tried, and the cloud decides.
 */
export async function decryptStoredPassword(stored: string): Promise<string> {
  try {
    return await decryptSecret(stored);
  } catch {
    return stored;
  }
}

/** Where a load reports; the view ignores reports of a load it no longer waits for. */
export interface DeviceLoadSink {
  tree(tree: DeviceTree): void;
  error(text: string | null): void;
  loading(on: boolean): void;
}

export async function loadDevices(t: Translator, sink: DeviceLoadSink): Promise<void> {
  const { username, password } = loadStoredLogin();
  if (!username || !password) {
    sink.error(t("unameEmpty"));
    return;
  }
  const plain = await decryptStoredPassword(password);
  sink.loading(true);
  sink.error(null);
  try {
    sink.tree(await fetchDeviceTree(username, plain));
  } catch (error) {
    // An earlier tree stays on screen under the error line.
    const badCredentials = error instanceof Error && error.message === BAD_CREDENTIALS;
    sink.error(t(badCredentials ? "badCredentials" : "cloudNotConnected"));
  } finally {
    sink.loading(false);
  }
}
