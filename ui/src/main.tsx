import "./index.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { App } from "./App";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// Two frames after the first render the page has been painted once; the start-up benchmark reads
// this line from the console.
requestAnimationFrame(() => requestAnimationFrame(() => console.info("App: first paint")));
