// The page's own copy of the product version; it moves together with the
// host's application identity and package.json.
export const APP_VERSION = "9.4.0";
