// One function per host command the page calls, beside the sidecar client: the bridge carries
// any command, these say what each one takes and answers. Each call is exactly one command;
// callers decide what a refusal means.

import { invokeCommand } from "./pageBridge";

export async function openDevTools(): Promise<void> {
  await invokeCommand("open_devtools");
}

/** The password in the protected form (Base64) that web storage may keep. */
export async function encryptSecret(plaintext: string): Promise<string> {
  return await invokeCommand<string>("encrypt_secret", { plaintext });
}

/** The plain password back from its protected form. */
export async function decryptSecret(ciphertext: string): Promise<string> {
  return await invokeCommand<string>("decrypt_secret", { ciphertext });
}
