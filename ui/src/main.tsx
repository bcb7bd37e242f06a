import { render } from "preact";
import { StrictMode } from "preact/compat";
import { AppRoot } from "./AppRoot";
import "./styles/app.css";

render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
  document.getElementById("root")!,
);
