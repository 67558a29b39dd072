// The page's one-time start-up work that must not repeat when the root component is drawn again:
// the debug report and opening the photo database. The flags live as long as the page.
import { safeInvoke } from "./native";

let databaseInitialised = false;
let initialisation: Promise<void> | null = null;

async function runStartupSequence(): Promise<void> {
  console.log("App: Initializing photo database...");
  try {
    console.log("App: Debug info:\n" + (await safeInvoke("get_debug_info")));
  } catch (error) {
    console.warn("App: Failed to get debug info:", error);
  }
  try {
    await safeInvoke("init_photo_database");
  } catch (error) {
    console.error("App: Failed to initialize photo database:", error);
    throw error;
  }
  console.log("App: Photo database initialized successfully");
  databaseInitialised = true;
}

// Opens the photo database at most once per page: later callers share the first attempt's outcome,
// a failure included (the page then goes on without the database).
export function openPhotoDatabaseOnce(): Promise<void> {
  if (databaseInitialised) {
    console.log("App: Database already initialized, skipping...");
    return Promise.resolve();
  }
  if (initialisation) {
    console.log("App: Database initialization in progress, waiting...");
    return initialisation;
  }
  initialisation = runStartupSequence();
  return initialisation;
}
