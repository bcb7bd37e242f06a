import { useState } from "preact/hooks";
import { ConnectionCard } from "../components/ConnectionCard";
import { useConnectionTransitions } from "../hooks/useConnectionTransitions";
import type { Favorite } from "../hooks/useFavorites";
import { cloudPortalUrl } from "../lib/cloudPortal";
import type { ConnectionProps } from "../lib/connState";
import type { Device } from "../lib/deviceTree";
import { nonEmptyText } from "../lib/storage";

export interface FavoritesViewProps extends ConnectionProps {
  favorites: Favorite[];
  onAdd: (entry: Favorite) => void;
  onRemove: (index: number) => void;
}

// The title is the Czech word in every language, as the product has it.
const FAVORITES_TITLE = "Oblíbené";

type Step = "name" | "address";

// The name exactly as stored, null included: rows of both views are matched to the dialled
// device by it.
function deviceFor(entry: Favorite): Device {
  return {
    id: 0,
    name: entry.name,
    hash: entry.openhash ?? "",
    ip: entry.ip ?? undefined,
    status: true,
    groupId: null,
  };
}

export function FavoritesView(props: FavoritesViewProps) {
  const { favorites, onAdd, onRemove, t, connState, activeDevice } = props;
  const [step, setStep] = useState<Step>("name");
  const [nameText, setNameText] = useState("");
  const [addressText, setAddressText] = useState("");
  // No error line here: a dial that runs out simply returns to "idle".
  const { dial, disconnect } = useConnectionTransitions(props);

  // Entries keep exactly what was typed; the trim only decides whether anything was typed.
  const add = (): void => {
    if (step === "name") {
      if (nameText.trim() !== "") setStep("address");
      return;
    }
    if (addressText.trim() === "") return;
    onAdd({ name: nameText, ip: addressText });
    setNameText("");
    setAddressText("");
    setStep("name");
  };

  const open = (entry: Favorite): void => {
    if (connState !== "idle") return;
    if (nonEmptyText(entry.ip)) {
      dial(deviceFor(entry));
    } else if (nonEmptyText(entry.openhash)) {
      window.open(cloudPortalUrl(entry.openhash), "_blank");
    }
  };

  const busy = connState !== "idle";
  const text = step === "name" ? nameText : addressText;
  const setText = step === "name" ? setNameText : setAddressText;

  return (
    <div class="view favorites-view">
      <div class="topbar">
        <span class="topbar-title">{FAVORITES_TITLE}</span>
      </div>
      <div class="add-row">
        <input
          class="add-input"
          type="text"
          value={text}
          placeholder={t(step === "name" ? "enterName" : "enterAddress")}
          onInput={(event) => setText(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") add();
          }}
        />
        <button type="button" class="add-btn" onClick={add}>
          +
        </button>
      </div>
      <ConnectionCard {...props} onDisconnect={disconnect} />
      <div class="view-body">
        {favorites.map((entry, position) => {
          const active = activeDevice !== null && entry.name === activeDevice.name;
          const dialable = nonEmptyText(entry.ip);
          const linked = nonEmptyText(entry.openhash);
          const classes = ["device-item", active && "active", busy && !active && "disabled"].filter(Boolean).join(" ");
          return (
            <div
              key={position}
              class={classes}
              style={{ cursor: dialable || linked ? "pointer" : "default" }}
              onClick={() => open(entry)}
            >
              <span class="star-btn starred">★</span>
              <div class="fav-info">
                <span class="device-name">{entry.name}</span>
                {dialable && <span class="device-ip-small">{entry.ip}</span>}
              </div>
              {dialable && connState === "idle" && <span class="fav-dial-hint">VPN</span>}
              {active && connState === "dialing" && <span class="fav-dial-hint dialing">…</span>}
              <button
                type="button"
                class="remove-btn"
                onClick={(event) => {
                  event.stopPropagation();
                  onRemove(position);
                }}
              >
                ✕
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}
