import type { Device } from "../lib/deviceTree";

export interface Favorite {
  name?: string;
  openhash?: string;
  cesta?: string;
  ip?: Device["ip"];
}

export interface FavoritesStore {
  favorites: Favorite[];
  addFavorite: (entry: Favorite) => void;
  removeFavorite: (index: number) => void;
  toggleFavoriteByHash: (hash: Device["hash"], name: Device["name"], cesta: string, ip: Device["ip"]) => void;
}

const NO_FAVORITES: Favorite[] = [];
const noop = (): void => {};

// Placeholder until the favourites store lands: an empty, unchanging list.
export function useFavorites(): FavoritesStore {
  return { favorites: NO_FAVORITES, addFavorite: noop, removeFavorite: noop, toggleFavoriteByHash: noop };
}
