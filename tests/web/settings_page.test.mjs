// Linkconfig's settings page in headless Chromium against the real program: load the form, change
// the machine name and a switch, save, reload, and find the values in the form and in the file;
// the form against the settings schema; a save that cannot be written.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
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

async function waitUntilListening(program, programPort) {
  for (let tries = 0; !(await canConnect(programPort)); ++tries) {
    assert.ok(tries < 300 && program.child.exitCode === null, "linkconfig did not start:\n" + program.output);
    await sleep(100);
  }
}

// A new page on the settings form, once the form holds the server's settings; its script errors
// are collected in page.scriptErrors.
async function openForm(viewport = { width: 900, height: 1000 }, formPort = port) {
  const page = await browser.newPage({ viewport });
  page.setDefaultTimeout(30_000);
  page.scriptErrors = [];
  page.on("pageerror", (error) => page.scriptErrors.push(error.message));
  await page.goto(`http://127.0.0.1:${formPort}/index.html`);
  await page.waitForFunction(() => document.getElementById("SENDGROUPS").value !== "");
  return page;
}

before(async () => {
  port = await freePort();
  linkconfig = startLinkconfig(["--no-window", "--port", String(port)]);
  await waitUntilListening(linkconfig, port);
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

// The schema as the build describes it (tools/settings_schema.json, made from the table the SDK and
// Linkconfig read and write the settings file with).
const schema = JSON.parse(readFileSync(path.join(buildDir, "tools", "settings_schema.json"), "utf8"));

test("the form has one field of the right kind for each setting of the schema", { timeout: 120_000 }, async () => {
  const freshPort = await freePort();
  const fresh = startLinkconfig(["--no-window", "--port", String(freshPort)]);
  try {
    await waitUntilListening(fresh, freshPort);
    await checkFormAgainstSchema(await openForm(undefined, freshPort));
  } finally {
    fresh.stop();
  }
});

// The page of a first start: its fields, their kinds and widths, and the defaults it shows.
async function checkFormAgainstSchema(page) {
  const form = await page.evaluate(() => ({
    order: DOCUMENT_ORDER, texts: TEXT_FIELDS, numbers: NUMBER_FIELDS, switches: SWITCHES,
    fields: [...document.querySelectorAll("#settings input, #settings textarea, #settings select")].map((input) => ({
      id: input.id, tag: input.tagName, type: input.type, maxLength: input.maxLength,
    })),
  }));
  assert.deepEqual(form.order, schema.map((setting) => setting.element), "the posted document's order");
  const textual = (setting) => !["switch", "number"].includes(setting.type);
  assert.deepEqual([...form.texts].sort(), schema.filter(textual).map((s) => s.element).sort());
  assert.deepEqual([...form.numbers].sort(), schema.filter((s) => s.type === "number").map((s) => s.element).sort());
  assert.deepEqual([...form.switches].sort(), schema.filter((s) => s.type === "switch").map((s) => s.element).sort());
  assert.deepEqual(form.fields.map((field) => field.id).sort(), schema.map((s) => s.element).sort(),
                   "no field without a setting, no setting without a field");
  for (const setting of schema) {
    const field = form.fields.find((candidate) => candidate.id === setting.element);
    if (setting.type === "switch") assert.equal(field.type, "checkbox", setting.element);
    else if (setting.type === "number") assert.equal(field.type, "number", setting.element);
    else if (field.tag !== "SELECT") assert.equal(field.maxLength, setting.width - 1, setting.element + " fits its field");
  }
  // A first start shows the schema's defaults.
  for (const setting of schema) {
    const field = form.fields.find((candidate) => candidate.id === setting.element);
    if (setting.type === "switch") assert.equal(await page.isChecked("#" + field.id), setting.numberDefault !== 0, field.id);
    else if (setting.type === "number") assert.equal(await page.inputValue("#" + field.id), String(setting.numberDefault), field.id);
    else if (field.tag !== "SELECT") assert.equal(await page.inputValue("#" + field.id), setting.textDefault, field.id);
  }
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
}

test("a save that cannot be written shows why and changes neither file", { timeout: 120_000 }, async () => {
  const blockedPort = await freePort();
  const legacyText = '{"rvx":{"machinename":"before"}}';
  // ~/.rvx a file, not a folder: the current file cannot be written, whoever runs the program.
  const blocked = startLinkconfig(["--no-window", "--port", String(blockedPort)], {}, (home) => {
    writeFileSync(path.join(home, ".rvx"), "a file");
    mkdirSync(path.join(home, ".korvane"));
    writeFileSync(path.join(home, ".korvane", "rvx-config.v1.json"), legacyText);
  });
  try {
    await waitUntilListening(blocked, blockedPort);
    const page = await openForm(undefined, blockedPort);
    assert.equal(await page.inputValue("#MACHINENAME"), "before");
    await page.fill("#MACHINENAME", "after");
    await page.click("#save");
    await page.waitForFunction(() => document.getElementById("status").className === "failed");
    const status = await page.textContent("#status");
    assert.match(status, /Saving failed: ~\/\.rvx\/rvx-config\.v1\.json cannot be written: Not a directory/);
    assert.doesNotMatch(status, /Saved/);
    assert.equal(readFileSync(path.join(blocked.home, ".korvane", "rvx-config.v1.json"), "utf8"), legacyText);
    assert.equal(readFileSync(path.join(blocked.home, ".rvx"), "utf8"), "a file");
    await page.click("#reload");
    await page.waitForFunction(() => document.getElementById("status").textContent === "");
    assert.equal(await page.inputValue("#MACHINENAME"), "before", "the settings in effect are unchanged");
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  } finally {
    blocked.stop();
  }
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
