// Linkconfig's own window on a private X server: the settings form it shows is driven through the
// window's DevTools endpoint, and what is saved there lands in the settings file.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { readFileSync, existsSync } from "node:fs";
import path from "node:path";
import { freePort, sleep, startLinkconfig } from "./linkconfig_program.mjs";

// The WebSocket client that playwright-core carries (and exports), so that no other package is needed.
let WebSocket;
try {
  ({ ws: WebSocket } = createRequire(import.meta.url)("playwright-core/lib/utilsBundle"));
} catch {
  throw new Error("playwright-core is missing in tests/web/node_modules: run scripts/deps (it needs npm)");
}

// Xvfb picks a free display and writes its number to the descriptor it was given.
function startDisplay() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                       { stdio: ["ignore", "ignore", "ignore", "pipe"] });
    let number = "";
    xvfb.stdio[3].on("data", (chunk) => {
      number += chunk;
      if (number.includes("\n")) resolve({ xvfb, display: ":" + number.trim() });
    });
    xvfb.on("error", reject);
    xvfb.on("exit", () => reject(new Error("Xvfb ended before it reported a display")));
  });
}

// One DevTools session on a page: send(method, params) resolves with the command's result.
function devtoolsSession(address) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(address);
    const pending = new Map();
    let nextId = 1;
    socket.on("message", (data) => {
      const message = JSON.parse(data);
      const waiting = pending.get(message.id);
      if (!waiting) return;
      pending.delete(message.id);
      if (message.error) waiting.reject(new Error(message.error.message));
      else waiting.resolve(message.result);
    });
    socket.on("error", reject);
    socket.on("open", () => resolve({
      send: (method, params = {}) => new Promise((done, fail) => {
        const id = nextId++;
        pending.set(id, { resolve: done, reject: fail });
        socket.send(JSON.stringify({ id, method, params }));
      }),
      close: () => socket.close(),
    }));
  });
}

// Runs an expression in the page; it may return a promise.
async function evaluate(session, expression) {
  const { result, exceptionDetails } = await session.send("Runtime.evaluate",
    { expression, awaitPromise: true, returnByValue: true });
  if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
  return result.value;
}

let display, linkconfig, debugPort;

before(async () => {
  display = await startDisplay();
  debugPort = await freePort();
  linkconfig = startLinkconfig(["--port", String(await freePort())], {
    DISPLAY: display.display, QT_QPA_PLATFORM: "xcb", QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
  });
});

after(() => {
  linkconfig?.stop();
  display?.xvfb.kill("SIGTERM");
});

test("a name saved in the window's form is in the settings file", { timeout: 240_000 }, async () => {
  // The window's page, once its DevTools endpoint lists it.
  let target;
  for (let tries = 0; !target; ++tries) {
    assert.ok(tries < 900 && linkconfig.child.exitCode === null, "the window's page never appeared:\n" + linkconfig.output);
    await sleep(200);
    try {
      const pages = await (await fetch(`http://127.0.0.1:${debugPort}/json/list`)).json();
      target = pages.find((page) => page.type === "page" && page.url.endsWith("/index.html"));
    } catch {
      // not listening yet
    }
  }
  const session = await devtoolsSession(target.webSocketDebuggerUrl);
  try {
    // The page may still be loading when it is first listed; a load under way replaces the context
    // that an evaluation runs in, so the wait for the form is started again until it holds.
    for (let tries = 0; ; ++tries) {
      try {
        await evaluate(session, `new Promise((resolve) => {
          const loaded = () => document.getElementById("SENDGROUPS")?.value === "public" ? resolve() : setTimeout(loaded, 100);
          loaded();
        })`);
        break;
      } catch (error) {
        if (tries >= 50 || !/context/i.test(error.message)) throw error;
        await sleep(200);
      }
    }
    const status = await evaluate(session, `new Promise((resolve) => {
      document.getElementById("MACHINENAME").value = "Window Test";
      document.getElementById("RUDPRECVENABLE").checked = false;
      document.getElementById("save").click();
      const done = () => { const s = document.getElementById("status");
                           s.className === "saved" || s.className === "failed" ? resolve(s.textContent) : setTimeout(done, 100); };
      done();
    })`);
    assert.match(status, /^Saved/);
  } finally {
    session.close();
  }
  const file = path.join(linkconfig.home, ".rvx", "rvx-config.v1.json");
  assert.ok(existsSync(file), "the settings file was written");
  const saved = JSON.parse(readFileSync(file, "utf8"));
  assert.equal(saved.rvx.machinename, "WindowTest");
  assert.equal(saved.rvx.rudp.recv.enable, false);
  assert.equal(saved.rvx.rudp.send.enable, true);
});
