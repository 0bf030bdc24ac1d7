import { BaseDirectory, fs, listen } from "@/bridge";
import type { ConfigEvents, ConfigFolder } from "./config-store";

// The configuration store's reach into the shell: the file facility in the
// application configuration folder, and the event bridge.

const APP_CONFIG = { baseDir: BaseDirectory.AppConfig };

export const shellConfigFolder: ConfigFolder = {
  readText: (name) => fs.readTextFile(name, APP_CONFIG),
  writeText: (name, text) => fs.writeTextFile(name, text, APP_CONFIG),
  readBytes: (name) => fs.readFile(name, APP_CONFIG),
  writeBytes: (name, bytes) => fs.writeFile(name, bytes, APP_CONFIG),
  exists: (name) => fs.exists(name, APP_CONFIG),
  createFolder: () => fs.mkdir("", { ...APP_CONFIG, recursive: true }),
};

export const shellEvents: ConfigEvents = {
  listen: (event, handler) => listen(event, (message) => handler(message.payload)),
};
