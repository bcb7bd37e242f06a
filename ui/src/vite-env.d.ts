/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_CLOUD_PORTAL_BASE_URL?: string;
}
