// A fresh home per app run: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME under it and
// a private XDG_RUNTIME_DIR (0700), so no run sees another's local storage,
// configuration, log or single-instance socket.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const APP_ID = 'dev.quillvane.app';

export function makeSandbox(name = 'run') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `qv-e2e-${name}-`));
  const home = path.join(root, 'home');
  const configHome = path.join(home, '.config');
  const dataHome = path.join(home, '.local', 'share');
  const runtimeDir = path.join(root, 'runtime');
  fs.mkdirSync(configHome, { recursive: true });
  fs.mkdirSync(dataHome, { recursive: true });
  fs.mkdirSync(runtimeDir, { mode: 0o700 });
  fs.chmodSync(runtimeDir, 0o700);
  const configDir = path.join(configHome, APP_ID);
  const dataDir = path.join(dataHome, APP_ID);
  return {
    root,
    home,
    configHome,
    dataHome,
    runtimeDir,
    configDir,
    dataDir,
    windowStateFile: path.join(configDir, '.window-state.json'),
    logDir: path.join(dataDir, 'logs'),
    logFile: path.join(dataDir, 'logs', 'Quillvane.log'),
    // The environment an app run gets: the test's own (DISPLAY, the session
    // bus) with the sandbox's folders, LOG_LEVEL removed unless given.
    env(extra = {}) {
      const env = { ...process.env };
      delete env.LOG_LEVEL;
      Object.assign(env, {
        HOME: home,
        XDG_CONFIG_HOME: configHome,
        XDG_DATA_HOME: dataHome,
        XDG_CACHE_HOME: path.join(home, '.cache'),
        XDG_RUNTIME_DIR: runtimeDir,
      });
      for (const [key, value] of Object.entries(extra)) {
        if (value === undefined) delete env[key];
        else env[key] = value;
      }
      return env;
    },
    writeConfigFile(name, content) {
      fs.mkdirSync(configDir, { recursive: true });
      fs.writeFileSync(path.join(configDir, name), content);
    },
    readLog() {
      return fs.existsSync(this.logFile) ? fs.readFileSync(this.logFile, 'utf8') : null;
    },
    remove() {
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
