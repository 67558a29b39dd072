// Injected at document start: the page's bridge to the native side (window.__VELMORA__), its
// console lines on their way to the program's log, the window drag region, and the link opener
// that hands external links to the desktop's browser.
(() => {
  "use strict";
  if (window.__VELMORA__) return;
  const handlers = window.webkit.messageHandlers;

  // Calls answered with bytes: the native side sends Base64 text, the page gets a Uint8Array.
  const BYTE_RESULTS = new Set(["plugin:fs|read_file"]);

  function toBytes(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // Calls that wait on the operator in a native dialog. The shell hands their answer over in a
  // script of its own, which runs inside the operator's gesture, so that the page may open its own
  // file chooser when the dialog gave nothing (a chooser opened after a plain reply is refused).
  const GESTURE_ANSWERS = new Set(["select_photo_files", "select_icc_file"]);
  const awaitingAnswer = new Map();  // call number -> {resolve, reject}
  let nextCall = 1;

  const rejection = (error) => (error && typeof error.message === "string" ? error.message : String(error));

  function invoke(command, args) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    if (!raw && GESTURE_ANSWERS.has(command)) return invokeForGestureAnswer(command, args);
    const message = JSON.stringify(raw ? { cmd: command, bytes: true } : { cmd: command, args: args ?? {} });
    return handlers.velmora.postMessage(message).then(
      (reply) => {
        // An error arrives as {error: text}: a rejection's message would end at a NUL character.
        if (typeof reply !== "string") throw reply.error;
        const value = JSON.parse(reply);
        return BYTE_RESULTS.has(command) ? toBytes(value) : value;
      },
      (error) => {
        throw rejection(error);
      },
    );
  }

  function invokeForGestureAnswer(command, args) {
    const call = nextCall++;
    return new Promise((resolve, reject) => {
      awaitingAnswer.set(call, { resolve, reject });
      handlers.velmora.postMessage(JSON.stringify({ cmd: command, args: args ?? {}, call })).then(
        (reply) => {
          // The reply only ends the call; an error reply (a malformed call) comes without an answer.
          if (typeof reply !== "string" && awaitingAnswer.delete(call)) reject(reply.error);
        },
        (error) => {
          if (awaitingAnswer.delete(call)) reject(rejection(error));
        },
      );
    });
  }

  // Called by the shell with a call's number and its answer, the JSON text {"value": result} or
  // {"error": text}.
  function answer(call, answerJson) {
    const waiting = awaitingAnswer.get(call);
    if (!waiting) return;
    awaitingAnswer.delete(call);
    const { value, error } = JSON.parse(answerJson);
    if (typeof error === "string") waiting.reject(error);
    else waiting.resolve(value);
  }

  const listeners = new Map();  // event name -> Map(id -> handler)
  let nextListener = 1;

  function listen(event, handler) {
    return invoke("plugin:event|listen", { event }).then(() => {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return () => {
        const forEvent = listeners.get(event);
        if (forEvent && forEvent.delete(id)) void invoke("plugin:event|unlisten", { event, id }).catch(() => {});
      };
    });
  }

  // Called by the native side with the event's name and its payload as JSON text.
  function emit(name, payloadJson) {
    const forEvent = listeners.get(name);
    if (!forEvent) return;
    const payload = JSON.parse(payloadJson);
    for (const [id, handler] of [...forEvent]) {
      try {
        handler({ event: name, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  // The page's console messages reach the program's log through the native side, one line each
  // with the level first ("LOG App: ..."): the log writes a message's line breaks and escape
  // sequences as their codes, so no text the page logs (a phone's file name, say) forges a line.
  // Uncaught errors and unhandled rejections go the same way.
  const CONSOLE_LEVELS = { debug: "DEBUG", log: "LOG", info: "INFO", warn: "WARN", error: "ERROR" };
  const described = (value) => {
    if (typeof value === "string") return value;
    if (value instanceof Error) return String(value);
    try {
      const json = JSON.stringify(value);
      if (json !== undefined) return json;
    } catch {
      // a value that JSON cannot write (a cycle, a BigInt) is written as its text
    }
    return String(value);
  };
  const toLog = (level, values) => {
    try {
      handlers.velmoraConsole.postMessage(`${level} ${values.map(described).join(" ")}`);
    } catch {
      // the log is not worth failing the page for
    }
  };
  for (const [method, level] of Object.entries(CONSOLE_LEVELS)) {
    const original = console[method].bind(console);
    console[method] = (...values) => {
      original(...values);
      toLog(level, values);
    };
  }
  window.addEventListener("error", (event) =>
    toLog("ERROR", [`${event.message} (${event.filename}:${event.lineno}:${event.colno})`]));
  window.addEventListener("unhandledrejection", (event) => toLog("ERROR", ["Unhandled rejection:", event.reason]));

  Object.defineProperty(window, "__VELMORA__", {
    value: Object.freeze({ invoke, listen, _emit: emit, _answer: answer }),
    writable: false,
    configurable: false,
  });

  // An element carrying data-velmora-drag-region moves the window when dragged with the main
  // button and toggles maximised on a double click; its children do not, unless the value is "deep".
  const DRAG = "data-velmora-drag-region";
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const own = event.target.hasAttribute(DRAG) && event.target.getAttribute(DRAG) !== "false";
    const deep = event.target.closest(`[${DRAG}="deep"]`);
    if (!own && !deep) return;
    event.preventDefault();
    if (event.detail === 2) {
      void invoke("plugin:window|toggle_maximize").catch(() => {});
    } else {
      handlers.velmoraWindow.postMessage("start-drag");
    }
  });

  // Links that leave the page (target "_blank", or Ctrl/Shift held) open in the desktop's browser.
  const EXTERNAL = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    const url = new URL(link.href, window.location.href);
    if (url.origin === window.location.origin || !EXTERNAL.has(url.protocol)) return;
    event.preventDefault();
    void invoke("plugin:opener|open_url", { url: url.href }).catch((error) => console.error(error));
  });
})();
