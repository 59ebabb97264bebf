// What the browser tests share: free loopback ports and the linkconfig program under a temporary HOME.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer, connect } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";

export const buildDir = process.env.RVX_BUILD_DIR;
assert.ok(buildDir, "RVX_BUILD_DIR names the build tree");

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

export function canConnect(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1", () => { socket.end(); resolve(true); });
    socket.on("error", () => resolve(false));
  });
}

// linkconfig with `args` under a new HOME, which prepareHome(home) may fill first; output collects
// what it prints. stop() ends it and removes the HOME.
export function startLinkconfig(args, environment = {}, prepareHome = () => {}) {
  const home = mkdtempSync(path.join(tmpdir(), "linkconfig-web-"));
  prepareHome(home);
  const child = spawn(path.join(buildDir, "bin", "linkconfig"), args, {
    env: { ...process.env, ...environment, HOME: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const program = {
    child, home, output: "",
    stop() {
      child.kill("SIGKILL");
      rmSync(home, { recursive: true, force: true });
    },
  };
  child.stdout.on("data", (chunk) => { program.output += chunk; });
  child.stderr.on("data", (chunk) => { program.output += chunk; });
  return program;
}
