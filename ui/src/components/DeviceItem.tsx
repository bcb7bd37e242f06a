import type { Device } from "../lib/deviceTree";

export interface DeviceItemProps {
  device: Device;
  isFavorite: boolean;
  isDialed: boolean;
  disabled: boolean;
  onDial: (device: Device) => void;
  onToggleFavorite: (device: Device) => void;
}

export function DeviceItem({ device, isFavorite, isDialed, disabled, onDial, onToggleFavorite }: DeviceItemProps) {
  const onOff = device.status ? "on" : "off";
  let rowClass = "device-item";
  if (isDialed) rowClass += " active";
  if (disabled) rowClass += " disabled";
  return (
    <div class={rowClass} onClick={disabled ? undefined : () => onDial(device)}>
      <span class={`device-dot ${onOff}`} />
      <span class="device-name">{device.name}</span>
      <span class={`device-status-label ${onOff}`}>{device.status ? "online" : "offline"}</span>
      {!disabled && (
        <button
          class={isFavorite ? "star-btn starred" : "star-btn"}
          aria-label="Toggle favorite"
          onClick={(event) => {
            // A star is not a dial.
            event.stopPropagation();
            onToggleFavorite(device);
          }}
        >
          {isFavorite ? "★" : "☆"}
        </button>
      )}
    </div>
  );
}
