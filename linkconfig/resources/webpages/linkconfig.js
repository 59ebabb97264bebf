// Linkconfig's settings form: reads getsettings.xml into the form and posts it to setsettings.xml.
"use strict";

const TEXT_FIELDS = ["MACHINENAME", "SENDGROUPS", "RECVGROUPS", "DISCOVERY", "IPS", "CODECMODE",
                     "MCASTPREFIX", "MCASTMASK", "MCASTRECVSUBNETS", "ALLOWEDNICS"];
const NUMBER_FIELDS = ["CODECQUALITY", "MCASTTTL"];
const SWITCHES = ["MCASTSENDENABLE", "MCASTRECVENABLE", "UNICASTSENDENABLE", "UNICASTRECVENABLE",
                  "TCPSENDENABLE", "TCPRECVENABLE", "RUDPSENDENABLE", "RUDPRECVENABLE"];
// The order of the document that getsettings.xml gives.
const DOCUMENT_ORDER = ["IPS", "DISCOVERY", "MACHINENAME", "SENDGROUPS", "RECVGROUPS", "MCASTSENDENABLE",
                        "MCASTPREFIX", "MCASTMASK", "MCASTTTL", "MCASTRECVENABLE", "MCASTRECVSUBNETS",
                        "UNICASTSENDENABLE", "UNICASTRECVENABLE", "TCPSENDENABLE", "TCPRECVENABLE",
                        "RUDPSENDENABLE", "RUDPRECVENABLE", "ALLOWEDNICS", "CODECMODE", "CODECQUALITY"];

const form = document.getElementById("settings");
const statusLine = document.getElementById("status");

function showStatus(kind, text) {
  statusLine.className = kind;
  statusLine.textContent = text;
}

const ENTITIES = { amp: "&", lt: "<", gt: ">", quot: "\"", apos: "'" };

// The text between an element's start tag and its first closing tag, as the server reads posts;
// the server escapes the five XML characters in its reply.
function elementText(xml, name) {
  const start = xml.indexOf("<" + name + ">");
  if (start < 0) return null;
  const from = start + name.length + 2;
  const end = xml.indexOf("</" + name + ">", from);
  if (end < 0) return null;
  return xml.slice(from, end).replace(/&(amp|lt|gt|quot|apos);/g, (entity, entityName) => ENTITIES[entityName]);
}

// A mode the form does not list (set by hand in the file) stays selectable, so that saving keeps it.
function selectMode(mode) {
  const select = document.getElementById("CODECMODE");
  if (![...select.options].some((option) => option.value === mode)) {
    select.add(new Option(mode === "" ? "(none)" : mode, mode));
  }
  select.value = mode;
}

function fillForm(xml) {
  for (const name of [...TEXT_FIELDS, ...NUMBER_FIELDS, ...SWITCHES]) {
    const value = elementText(xml, name);
    if (value === null) throw new Error("the reply has no " + name);
    const input = document.getElementById(name);
    if (name === "CODECMODE") selectMode(value);
    else if (input.type === "checkbox") input.checked = Number.parseInt(value, 10) !== 0;
    else input.value = value;
  }
}

function formValue(name) {
  const input = document.getElementById(name);
  if (input.type === "checkbox") return input.checked ? "1" : "0";
  // A list typed one item per line is the same list with commas.
  if (input.tagName === "TEXTAREA") return input.value.trim().split(/\s*\n\s*/).join(",");
  return input.value.trim();
}

function fieldLabel(name) {
  const input = document.getElementById(name);
  return input.closest("label")?.querySelector(".name")?.textContent ?? name;
}

// Every field as the server's reader takes it; a "<" would cut the document, so it is refused here.
function settingsDocument() {
  const lines = ["<RVX_ACCESS>"];
  for (const name of DOCUMENT_ORDER) {
    const value = formValue(name);
    if (value.includes("<") || value.includes(">")) {
      throw new Error(fieldLabel(name) + " may not contain < or >");
    }
    lines.push("\t<" + name + ">" + value + "</" + name + ">");
  }
  const quality = Number(formValue("CODECQUALITY"));
  if (!Number.isInteger(quality) || quality < 1 || quality > 100) {
    throw new Error("Quality must be a whole number from 1 to 100");
  }
  lines.push("</RVX_ACCESS>", "");
  return lines.join("\n");
}

async function loadSettings() {
  const reply = await fetch("getsettings.xml", { cache: "no-store" });
  if (!reply.ok) throw new Error("the server answered " + reply.status);
  fillForm(await reply.text());
}

async function reload() {
  try {
    await loadSettings();
    showStatus("", "");
  } catch (error) {
    showStatus("failed", "Could not read the settings: " + error.message +
               ". Is Linkconfig running?");
  }
}

async function save(event) {
  event.preventDefault();
  let body;
  try {
    body = settingsDocument();
  } catch (error) {
    showStatus("failed", "Not saved: " + error.message + ".");
    return;
  }
  document.getElementById("save").disabled = true;
  try {
    const reply = await fetch("setsettings.xml", {
      method: "POST", headers: { "Content-Type": "text/xml" }, body, cache: "no-store",
    });
    // A refusal says why in a line of text: that the files cannot be written, and the system's reason.
    if (!reply.ok) throw new Error((await reply.text()).trim() || "the server answered " + reply.status);
    await loadSettings();
    showStatus("saved", "Saved. Restart the RVX programs to use the new settings.");
  } catch (error) {
    showStatus("failed", "Saving failed: " + error.message + ".");
  } finally {
    document.getElementById("save").disabled = false;
  }
}

form.addEventListener("submit", save);
form.addEventListener("input", () => showStatus("pending", "Unsaved changes"));
document.getElementById("reload").addEventListener("click", reload);
reload();
