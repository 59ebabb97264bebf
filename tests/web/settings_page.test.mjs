// Linkconfig's settings page in headless Chromium against the real program: load the form, change
// the machine name and a switch, save, reload, and find the values in the form and in the file.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, connect } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";

let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  throw new Error("playwright-core is missing in tests/web/node_modules: run scripts/deps (it needs npm)");
}

const buildDir = process.env.RVX_BUILD_DIR;
assert.ok(buildDir, "RVX_BUILD_DIR names the build tree");
const chromiumPath = execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim();

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1", () => { socket.end(); resolve(true); });
    socket.on("error", () => resolve(false));
  });
}

let home, port, linkconfig, browser, output = "";

// A new page on the settings form, once the form holds the server's settings; its script errors
// are collected in page.scriptErrors.
async function openForm(viewport = { width: 900, height: 1000 }) {
  const page = await browser.newPage({ viewport });
  page.setDefaultTimeout(30_000);
  page.scriptErrors = [];
  page.on("pageerror", (error) => page.scriptErrors.push(error.message));
  await page.goto(`http://127.0.0.1:${port}/index.html`);
  await page.waitForFunction(() => document.getElementById("SENDGROUPS").value !== "");
  return page;
}

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), "linkconfig-web-"));
  port = await freePort();
  linkconfig = spawn(path.join(buildDir, "bin", "linkconfig"), ["--no-window", "--port", String(port)], {
    env: { ...process.env, HOME: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  linkconfig.stdout.on("data", (chunk) => { output += chunk; });
  linkconfig.stderr.on("data", (chunk) => { output += chunk; });
  for (let tries = 0; !(await canConnect(port)); ++tries) {
    assert.ok(tries < 300 && linkconfig.exitCode === null, "linkconfig did not start:\n" + output);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, timeout: 60_000 });
});

after(async () => {
  await browser?.close();
  linkconfig?.kill("SIGKILL");
  if (home) rmSync(home, { recursive: true, force: true });
});

test("the form loads, saves and shows what was saved", { timeout: 120_000 }, async () => {
  const page = await openForm({ width: 900, height: 1600 });
  assert.equal(await page.inputValue("#SENDGROUPS"), "public");
  assert.equal(await page.inputValue("#CODECMODE"), "auto");
  assert.equal(await page.inputValue("#CODECQUALITY"), "100");
  assert.equal(await page.isChecked("#TCPSENDENABLE"), true);
  assert.equal(await page.isChecked("#MCASTSENDENABLE"), false);

  await page.fill("#MACHINENAME", "Studio Seven");
  await page.uncheck("#TCPSENDENABLE");
  await page.check("#MCASTSENDENABLE");
  await page.fill("#RECVGROUPS", "public,news");
  await page.fill("#IPS", "10.0.0.5\n 10.0.0.6:5960 \n");
  await page.selectOption("#CODECMODE", "raw");
  await page.fill("#CODECQUALITY", "75");
  assert.match(await page.textContent("#status"), /Unsaved/);
  await page.click("#save");
  await page.waitForFunction(() => document.getElementById("status").className === "saved");
  assert.match(await page.textContent("#status"), /Saved.*[Rr]estart the RVX programs/);
  await page.screenshot({ path: path.join(buildDir, "tests", "linkconfig-page-saved.png"), fullPage: true });

  await page.reload();
  await page.waitForFunction(() => document.getElementById("MACHINENAME").value !== "");
  assert.equal(await page.inputValue("#MACHINENAME"), "Studio Seven");
  assert.equal(await page.isChecked("#TCPSENDENABLE"), false);
  assert.equal(await page.isChecked("#MCASTSENDENABLE"), true);
  assert.equal(await page.isChecked("#TCPRECVENABLE"), true);
  assert.equal(await page.inputValue("#RECVGROUPS"), "public,news");
  assert.equal(await page.inputValue("#IPS"), "10.0.0.5,10.0.0.6:5960");
  assert.equal(await page.inputValue("#CODECMODE"), "raw");
  assert.equal(await page.inputValue("#CODECQUALITY"), "75");

  const saved = JSON.parse(readFileSync(path.join(home, ".rvx", "rvx-config.v1.json"), "utf8"));
  assert.equal(saved.rvx.machinename, "StudioSeven");
  assert.equal(saved.rvx.tcp.send.enable, false);
  assert.equal(saved.rvx.tcp.recv.enable, true);
  assert.equal(saved.rvx.multicast.send.enable, true);
  assert.equal(saved.rvx.multicast.send.ttl, 1);
  assert.equal(saved.rvx.groups.recv, '"public","news"');
  assert.equal(saved.rvx.networks.ips, "10.0.0.5,10.0.0.6:5960");
  assert.equal(saved.rvx.codec.vqc.mode, "raw");
  assert.equal(saved.rvx.codec.vqc.quality, 75);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test("a value the server cannot store is refused in the page", { timeout: 60_000 }, async () => {
  const page = await openForm();
  const before = readFileSync(path.join(home, ".rvx", "rvx-config.v1.json"), "utf8");
  await page.fill("#MACHINENAME", "a<b");
  await page.click("#save");
  await page.waitForFunction(() => document.getElementById("status").className === "failed");
  assert.match(await page.textContent("#status"), /Machine name may not contain/);
  assert.equal(readFileSync(path.join(home, ".rvx", "rvx-config.v1.json"), "utf8"), before);
  await page.close();
});

test("the page says so when the server is gone", { timeout: 60_000 }, async () => {
  const page = await openForm();
  linkconfig.kill("SIGKILL");
  await new Promise((resolve) => linkconfig.once("exit", resolve));
  await page.click("#save");
  await page.waitForFunction(() => document.getElementById("status").className === "failed");
  assert.match(await page.textContent("#status"), /Saving failed/);
  await page.close();
});
