// Filling a benchmark's library through the real window.

// Imports the files through the page's bridge, `atOnce` calls at a time, a few hundred per driver
// script so that each stays within the driver's time limit for a script; fails on the first batch
// with a refused file.
export async function importPaths(app, files, atOnce) {
  for (let at = 0; at < files.length; at += 200) {
    const failed = await app.driver.executeAsyncScript(`
      const [files, atOnce] = arguments, done = arguments[arguments.length - 1];
      let next = 0;
      const failures = [];
      const worker = async () => {
        while (next < files.length) {
          const file = files[next++];
          await window.__VELMORA__.invoke("import_photo_from_path", { filePath: file }).catch((error) => failures.push(file + ": " + error));
        }
      };
      Promise.all(Array.from({ length: atOnce }, worker)).then(() => done(failures));`, files.slice(at, at + 200), atOnce);
    if (failed.length > 0) throw new Error(`imports failed: ${failed.slice(0, 3).join("; ")}`);
  }
}
