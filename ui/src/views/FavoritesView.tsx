import type { ConnectionProps } from "../lib/connState";
import type { Favorite } from "../hooks/useFavorites";

export interface FavoritesViewProps extends ConnectionProps {
  favorites: Favorite[];
  onAdd: (entry: Favorite) => void;
  onRemove: (index: number) => void;
}

// The title is the Czech word in every language, as the product has it.
const FAVORITES_TITLE = "Oblíbené";

// Placeholder: the list and the entry line are still to come.
export function FavoritesView(_props: FavoritesViewProps) {
  return (
    <div class="view favorites-view">
      <div class="topbar">
        <span class="topbar-title">{FAVORITES_TITLE}</span>
      </div>
      <div class="view-body" />
    </div>
  );
}
