// Where a favourite without an address opens: the device's page on the vendor's cloud portal.
// The base is fixed when the page is built (VITE_CLOUD_PORTAL_BASE_URL, checked by the build).

export const DEFAULT_CLOUD_PORTAL_BASE_URL = "https://cloud.kestrova.example";

export const CLOUD_PORTAL_BASE_URL: string =
  import.meta.env.VITE_CLOUD_PORTAL_BASE_URL || DEFAULT_CLOUD_PORTAL_BASE_URL;

/** The link is the cloud's, not ours: it is kept to one path segment whatever it holds. */
export function cloudPortalUrl(openhash: string): string {
  return `${CLOUD_PORTAL_BASE_URL}/${encodeURIComponent(openhash)}/`;
}
