import "./index.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { App } from "./App";
import { exposeForAutomation } from "./lib/automation";
import { startImageLibraryInBackground } from "./lib/imaging/imageLibraryLoader";

startImageLibraryInBackground();
exposeForAutomation();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

