// Linkconfig's settings page in headless Chromium against the real program: load the form, change
// the machine name and a switch, save, reload, and find the values in the form and in the file.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { buildDir, canConnect, freePort, sleep, startLinkconfig } from "./linkconfig_program.mjs";

let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  throw new Error("playwright-core is missing in tests/web/node_modules: run scripts/deps (it needs npm)");
}

const chromiumPath = execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim();

let port, linkconfig, browser;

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
  port = await freePort();
  linkconfig = startLinkconfig(["--no-window", "--port", String(port)]);
  for (let tries = 0; !(await canConnect(port)); ++tries) {
    assert.ok(tries < 300 && linkconfig.child.exitCode === null, "linkconfig did not start:\n" + linkconfig.output);
    await sleep(100);
  }
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, timeout: 60_000 });
});

after(async () => {
  await browser?.close();
  linkconfig?.stop();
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

  const saved = JSON.parse(readFileSync(path.join(linkconfig.home, ".rvx", "rvx-config.v1.json"), "utf8"));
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
  const before = readFileSync(path.join(linkconfig.home, ".rvx", "rvx-config.v1.json"), "utf8");
  await page.fill("#MACHINENAME", "a<b");
  await page.click("#save");
  await page.waitForFunction(() => document.getElementById("status").className === "failed");
  assert.match(await page.textContent("#status"), /Machine name may not contain/);
  assert.equal(readFileSync(path.join(linkconfig.home, ".rvx", "rvx-config.v1.json"), "utf8"), before);
  await page.close();
});

test("values with the characters XML escapes come back as they were typed", { timeout: 60_000 }, async () => {
  const page = await openForm();
  await page.fill("#MACHINENAME", "R&D");
  await page.fill("#RECVGROUPS", `it's,"ours"&more`);
  await page.click("#save");
  await page.waitForFunction(() => document.getElementById("status").className === "saved");
  await page.reload();
  await page.waitForFunction(() => document.getElementById("MACHINENAME").value !== "");
  assert.equal(await page.inputValue("#MACHINENAME"), "R&D");
  assert.equal(await page.inputValue("#RECVGROUPS"), `it's,"ours"&more`);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test("the page says so when the server is gone", { timeout: 60_000 }, async () => {
  const page = await openForm();
  linkconfig.child.kill("SIGKILL");
  await new Promise((resolve) => linkconfig.child.once("exit", resolve));
  await page.click("#save");
  await page.waitForFunction(() => document.getElementById("status").className === "failed");
  assert.match(await page.textContent("#status"), /Saving failed/);
  await page.close();
});
