import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfigStore, type ConfigEvents, type ConfigFolder } from "./config-store";
import {
  CONFIG_BACKUP_FILE_NAME,
  CONFIG_FILE_NAME,
  DEFAULT_QUILLVANE_CONFIG,
  MAX_CONFIG_DEPTH,
  isOn,
  nestsDeeperThan,
} from "./record";

const DEFAULTS_TEXT =
  '{\n  "pin": false,\n  "horizontal": "right",\n  "vertical": "bottom",\n  "telemetry": true,\n' +
  '  "joinHistoryNotifications": false,\n  "showOnlyTalkingUsers": false,\n  "showOwnUser": true\n}';

const FOLDER = "/home/tester/.config/dev.quillvane.overlay";

/** The configuration folder in memory; writes can be held to observe overlapping saves. */
class MemoryFolder implements ConfigFolder {
  readonly files = new Map<string, string>();
  folderPresent = true;
  foldersCreated = 0;
  /** Files written or placed as bytes; a text read of bytes that are not UTF-8 fails as the facility's does. */
  readonly byteFiles = new Map<string, Uint8Array>();
  readError: string | null = null;
  bytesReadError: string | null = null;
  writeErrors: string[] = [];
  holdWrites = false;
  readonly heldWrites: Array<() => void> = [];
  readonly writes: Array<{ name: string; text: string }> = [];
  writesInFlight = 0;
  mostWritesInFlight = 0;

  async readText(name: string): Promise<string> {
    const text = this.files.get(name);
    if (this.readError !== null) throw this.readError;
    const bytes = this.byteFiles.get(name);
    if (bytes !== undefined) {
      try {
        return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
      } catch {
        throw `failed to read file as text at path: ${FOLDER}/${name} with error: stream did not contain valid UTF-8`;
      }
    }
    if (text === undefined || !this.folderPresent) {
      throw `failed to open file at path: ${FOLDER}/${name} with error: No such file or directory (os error 2)`;
    }
    return text;
  }

  async writeText(name: string, text: string): Promise<void> {
    this.writesInFlight++;
    this.mostWritesInFlight = Math.max(this.mostWritesInFlight, this.writesInFlight);
    try {
      if (this.holdWrites) await new Promise<void>((release) => this.heldWrites.push(release));
      const error = this.writeErrors.shift();
      if (error !== undefined) throw error;
      if (!this.folderPresent) throw `failed to open file at path: ${FOLDER}/${name} with error: No such file or directory (os error 2)`;
      this.files.set(name, text);
      this.byteFiles.delete(name);
      this.writes.push({ name, text });
    } finally {
      this.writesInFlight--;
    }
  }

  async readBytes(name: string): Promise<Uint8Array> {
    if (this.bytesReadError !== null) throw this.bytesReadError;
    const bytes = this.byteFiles.get(name) ?? (this.files.has(name) ? new TextEncoder().encode(this.files.get(name)) : undefined);
    if (bytes === undefined) throw `failed to read file at path: ${FOLDER}/${name} with error: No such file or directory (os error 2)`;
    return bytes;
  }

  async writeBytes(name: string, bytes: Uint8Array): Promise<void> {
    this.byteFiles.set(name, bytes);
    this.writes.push({ name, text: `<${bytes.length} bytes>` });
  }

  async exists(name: string): Promise<boolean> {
    return name === "" ? this.folderPresent : this.folderPresent && (this.files.has(name) || this.byteFiles.has(name));
  }

  async createFolder(): Promise<void> {
    this.foldersCreated++;
    this.folderPresent = true;
  }

  releaseWrites(): void {
    this.holdWrites = false;
    for (const release of this.heldWrites.splice(0)) release();
  }

  config(): Record<string, unknown> {
    return JSON.parse(this.files.get(CONFIG_FILE_NAME) ?? "null") as Record<string, unknown>;
  }
}

/** The event bridge in memory: delivers a "config_update" payload to the store's listener. */
class MemoryEvents implements ConfigEvents {
  readonly handlers = new Map<string, (payload: unknown) => void>();

  async listen(event: string, handler: (payload: unknown) => void) {
    this.handlers.set(event, handler);
    return async () => void this.handlers.delete(event);
  }

  deliver(event: string, payload: unknown): void {
    this.handlers.get(event)?.(payload);
  }
}

let folder: MemoryFolder;
let events: MemoryEvents;
let log: { info: ReturnType<typeof vi.fn>; warn: ReturnType<typeof vi.fn>; error: ReturnType<typeof vi.fn> };
/** Failures of the saves nobody waits for (in a page: unhandled rejections). */
let unawaitedFailures: unknown[];
let telemetryTurnedOff: ReturnType<typeof vi.fn>;

beforeEach(() => {
  folder = new MemoryFolder();
  events = new MemoryEvents();
  log = { info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  unawaitedFailures = [];
  telemetryTurnedOff = vi.fn();
});

afterEach(() => vi.restoreAllMocks());

function openStore(): ConfigStore {
  return new ConfigStore(folder, events, {
    log,
    reportFailure: (error) => unawaitedFailures.push(error),
    onTelemetryOff: telemetryTurnedOff,
  });
}

/** Lets every pending write (and the work queued behind it) finish. */
async function settle(): Promise<void> {
  for (let round = 0; round < 20; round++) await new Promise((resolve) => setTimeout(resolve, 0));
}

describe("loading config.json", () => {
  it("writes the seven defaults, exactly, into a folder it creates on first run", async () => {
    folder.folderPresent = false;
    const store = openStore();
    expect(store.loaded).toBe(false);
    await store.load();
    await settle();

    expect(store.loaded).toBe(true);
    expect(folder.foldersCreated).toBe(1);
    expect(folder.files.get(CONFIG_FILE_NAME)).toBe(DEFAULTS_TEXT);
    expect(await store.getConfig()).toEqual(DEFAULT_QUILLVANE_CONFIG);
    expect([...Object.keys(await store.getConfig())]).toEqual(Object.keys(DEFAULT_QUILLVANE_CONFIG));
    expect(log.info).not.toHaveBeenCalled();
    expect(log.warn).not.toHaveBeenCalled();
    expect(log.error).not.toHaveBeenCalled();
  });

  it("reads the file once, however many callers wait for it", async () => {
    const read = vi.spyOn(folder, "readText");
    const store = openStore();
    await Promise.all([store.load(), store.get("pin"), store.getConfig(), store.load()]);
    await store.load();
    expect(read).toHaveBeenCalledTimes(1);
  });

  it("keeps further keys and wrong-typed values, and rewrites the known keys first, in their order", async () => {
    folder.files.set(
      CONFIG_FILE_NAME,
      JSON.stringify({
        theme: { accent: "#22c55e", sizes: [1, 2], none: {}, empty: [] },
        showOwnUser: "no",
        telemetry: 0,
        pin: true,
        __proto__extra: null,
        zoom: 1.25,
      }),
    );
    const store = openStore();
    await store.load();
    await settle();

    expect(folder.files.get(CONFIG_FILE_NAME)).toBe(
      [
        "{",
        '  "pin": true,',
        '  "horizontal": "right",',
        '  "vertical": "bottom",',
        '  "telemetry": 0,',
        '  "joinHistoryNotifications": false,',
        '  "showOnlyTalkingUsers": false,',
        '  "showOwnUser": "no",',
        '  "theme": {',
        '    "accent": "#22c55e",',
        '    "sizes": [',
        "      1,",
        "      2",
        "    ],",
        '    "none": {},',
        '    "empty": []',
        "  },",
        '  "__proto__extra": null,',
        '  "zoom": 1.25',
        "}",
      ].join("\n"),
    );
    expect(await store.get("showOwnUser")).toBe("no");
    expect(isOn(await store.get("showOwnUser"))).toBe(true);
  });

  it('keeps a "__proto__" key as a plain key without touching any prototype', async () => {
    folder.files.set(CONFIG_FILE_NAME, '{"__proto__": {"polluted": true}, "pin": true}');
    const store = openStore();
    await store.load();
    await settle();
    expect(({} as { polluted?: unknown }).polluted).toBeUndefined();
    expect(folder.config()).toMatchObject({ pin: true });
    expect(folder.files.get(CONFIG_FILE_NAME)).toContain('\n  "__proto__": {\n    "polluted": true\n  }\n}');
  });

  it.each([
    ["false", false],
    ["null", null],
    ["0", 0],
    ["the empty text", ""],
    ["true", true],
    ['the text "false"', "false"],
    ["1", 1],
    ["an empty object", {}],
    ["an empty list", []],
  ])("counts a boolean option holding %s as %s", (_name, value) => {
    const off = value === false || value === null || value === 0 || value === "";
    expect(isOn(value)).toBe(!off);
  });

  it.each([
    [false, "warn", "[TELEMETRY] Crash-report telemetry is being disabled because the user has disabled it"],
    ["", "warn", "[TELEMETRY] Crash-report telemetry is being disabled because the user has disabled it"],
    [true, "info", "[TELEMETRY] Crash-report telemetry is enabled"],
    ["false", "info", "[TELEMETRY] Crash-report telemetry is enabled"],
  ] as const)("announces telemetry %j on the console once, closing crash reporting when it is off", async (telemetry, level, line) => {
    folder.files.set(CONFIG_FILE_NAME, JSON.stringify({ telemetry }));
    const store = openStore();
    await store.load();
    await settle();
    expect(log[level]).toHaveBeenCalledTimes(1);
    expect(log[level]).toHaveBeenCalledWith(line);
    expect(telemetryTurnedOff).toHaveBeenCalledTimes(level === "warn" ? 1 : 0);
    expect(folder.config()).toMatchObject({ telemetry });
  });

  it("neither announces nor closes crash reporting without a file", async () => {
    const store = openStore();
    await store.load();
    await settle();
    expect(log.info).not.toHaveBeenCalled();
    expect(log.warn).not.toHaveBeenCalled();
    expect(telemetryTurnedOff).not.toHaveBeenCalled();
  });
});

describe("a config.json that cannot be used", () => {
  it.each([
    ["text that is not JSON", "pin = true"],
    ["a trailing comma", '{"pin": true,}'],
    ["a comment", '{"pin": true // pinned\n}'],
    ["a byte-order mark", '\uFEFF{"pin": true}'],
    ["null", "null"],
    ["a number", "42"],
    ["true", "true"],
    ["a list", '[{"pin": true}]'],
    ["a text", '"pin"'],
    ["an object nested 100 000 levels deep", `{"a":${"[".repeat(100_000)}${"]".repeat(100_000)}}`],
    ["an object nested 5 000 levels deep", `{"a":${"[".repeat(5_000)}${"]".repeat(5_000)}}`],
    ["an object nested one level too deep", `{"a":${"[".repeat(MAX_CONFIG_DEPTH)}${"]".repeat(MAX_CONFIG_DEPTH)}}`],
  ])("keeps %s beside the file before writing the defaults", async (_name, content) => {
    folder.files.set(CONFIG_FILE_NAME, content);
    const store = openStore();
    await store.load();
    await settle();

    expect(folder.files.get(CONFIG_BACKUP_FILE_NAME)).toBe(content);
    expect(folder.writes.map((write) => write.name)).toEqual([CONFIG_BACKUP_FILE_NAME, CONFIG_FILE_NAME]);
    expect(folder.files.get(CONFIG_FILE_NAME)).toBe(DEFAULTS_TEXT);
    expect(log.warn).toHaveBeenCalledTimes(1);
    expect(log.warn.mock.calls[0]![0]).toContain("its content was kept in config.json.bak");
    expect(log.info).not.toHaveBeenCalled();
  });

  it.each([["empty", ""], ["blank", " \n\t\r\n"]])("replaces an %s file with the defaults, with nothing to keep", async (_name, content) => {
    folder.files.set(CONFIG_FILE_NAME, content);
    const store = openStore();
    await store.load();
    await settle();
    expect(folder.files.has(CONFIG_BACKUP_FILE_NAME)).toBe(false);
    expect(folder.files.get(CONFIG_FILE_NAME)).toBe(DEFAULTS_TEXT);
  });

  it("leaves an unparseable file untouched when its content cannot be kept beside it", async () => {
    folder.files.set(CONFIG_FILE_NAME, "{broken");
    folder.writeErrors = ["failed to write bytes to file at path: /x/config.json.bak with error: No space left on device (os error 28)"];
    const store = openStore();
    await store.load();
    await settle();

    expect(folder.files.get(CONFIG_FILE_NAME)).toBe("{broken");
    expect(log.error).toHaveBeenCalledTimes(1);
    expect(log.error.mock.calls[0]![0]).toContain("No space left on device");
    await expect(store.save()).rejects.toMatch(/^config\.json is not saved: /);
  });

  it("keeps the bytes of a file that is not UTF-8 in config.json.bak and saves the defaults", async () => {
    const bytes = Uint8Array.from([0x7b, 0x22, 0x70, 0x22, 0x3a, 0xff, 0xfe, 0x7d]);
    folder.byteFiles.set(CONFIG_FILE_NAME, bytes);
    const store = openStore();
    await store.load();
    await settle();

    expect(folder.byteFiles.get(CONFIG_BACKUP_FILE_NAME)).toEqual(bytes);
    expect(folder.files.get(CONFIG_FILE_NAME)).toBe(DEFAULTS_TEXT);
    expect(log.warn).toHaveBeenCalledWith(
      `config.json could not be read (failed to read file as text at path: ${FOLDER}/config.json with error: stream did not contain valid UTF-8); its bytes were kept in config.json.bak and the defaults replace it`,
    );
    await store.set("showOnlyTalkingUsers", true);
    await settle();
    expect(folder.config()).toMatchObject({ showOnlyTalkingUsers: true });
    expect(unawaitedFailures).toEqual([]);
  });

  it("leaves the backup alone when the file reads as text again (the other window replaced it in between)", async () => {
    folder.files.set(CONFIG_FILE_NAME, '{"showOwnUser": false}');
    folder.readError = `failed to read file as text at path: ${FOLDER}/config.json with error: stream did not contain valid UTF-8`;
    const store = openStore();
    await store.load();
    await settle();

    expect(folder.byteFiles.has(CONFIG_BACKUP_FILE_NAME)).toBe(false);
    expect(folder.files.has(CONFIG_BACKUP_FILE_NAME)).toBe(false);
    expect(folder.writes.map((write) => write.name)).toEqual([CONFIG_FILE_NAME]);
  });

  it("leaves a file that cannot be read at all untouched, on the defaults, and refuses to save over it", async () => {
    const readError = `failed to open file at path: ${FOLDER}/config.json with error: Permission denied (os error 13)`;
    folder.files.set(CONFIG_FILE_NAME, "secret");
    folder.readError = readError;
    folder.bytesReadError = `failed to read file at path: ${FOLDER}/config.json with error: Permission denied (os error 13)`;
    const store = openStore();
    await store.load();
    await settle();

    expect(folder.writes).toEqual([]);
    expect(await store.getConfig()).toEqual(DEFAULT_QUILLVANE_CONFIG);
    expect(log.error).toHaveBeenCalledTimes(1);
    await store.set("showOnlyTalkingUsers", true);
    await expect(store.save()).rejects.toContain(readError);
    await settle();
    expect(folder.writes).toEqual([]);
    expect(folder.files.get(CONFIG_FILE_NAME)).toBe("secret");
  });
});

describe("the load's end", () => {
  /** Holds the folder's existence checks until released, then answers them, and later ones at once, as the folder would. */
  function holdExistenceChecks(): () => void {
    const held: Array<() => void> = [];
    const answer = folder.exists.bind(folder);
    let holding = true;
    vi.spyOn(folder, "exists").mockImplementation((name) =>
      holding ? new Promise((resolve) => held.push(() => resolve(answer(name)))) : answer(name),
    );
    return () => {
      holding = false;
      held.splice(0).forEach((release) => release());
    };
  }

  it("comes as soon as a missing file's read has failed; the folder and the defaults are written after", async () => {
    folder.folderPresent = false;
    const release = holdExistenceChecks();
    const store = openStore();
    await store.load();
    expect(store.loaded).toBe(true);
    expect(await store.getConfig()).toEqual(DEFAULT_QUILLVANE_CONFIG);
    await settle();
    expect(folder.writes).toEqual([]);

    release();
    await settle();
    release();
    await settle();
    expect(folder.files.get(CONFIG_FILE_NAME)).toBe(DEFAULTS_TEXT);
  });

  it("lets no save made before the existence check replace a file that could not be read, and keeps its bytes first", async () => {
    const bytes = Uint8Array.from([0xff, 0xfe]);
    folder.byteFiles.set(CONFIG_FILE_NAME, bytes);
    const release = holdExistenceChecks();
    const store = openStore();
    await store.load();
    await store.set("pin", true);
    const save = store.save();
    await settle();
    expect(folder.writes).toEqual([]);

    release();
    await expect(save).resolves.toBeUndefined();
    await settle();
    expect(folder.writes[0]).toEqual({ name: CONFIG_BACKUP_FILE_NAME, text: "<2 bytes>" });
    expect(folder.byteFiles.get(CONFIG_BACKUP_FILE_NAME)).toEqual(bytes);
    expect(folder.config()).toMatchObject({ pin: true });
  });
});

describe("the nesting depth of config.json", () => {
  it.each([
    ['{"a":1}', 1, false],
    ['{"a":[1]}', 1, true],
    ['{"a":"[[[[{{{{"}', 1, false],
    ['{"a":"\\"[[["}', 1, false],
    ['{"a":[{"b":[]}]}', 4, false],
    ['{"a":[{"b":[]}]}', 3, true],
  ])("%s nested deeper than %i: %s", (text, limit, deeper) => {
    expect(nestsDeeperThan(text, limit)).toBe(deeper);
  });

  it("keeps a file nested as deep as allowed, with its further keys", async () => {
    const nested = `${"[".repeat(MAX_CONFIG_DEPTH - 1)}${"]".repeat(MAX_CONFIG_DEPTH - 1)}`;
    folder.files.set(CONFIG_FILE_NAME, `{"pin":true,"deep":${nested}}`);
    const store = openStore();
    expect(await store.get("pin")).toBe(true);
    await settle();
    expect(folder.files.has(CONFIG_BACKUP_FILE_NAME)).toBe(false);
    expect(JSON.parse(folder.files.get(CONFIG_FILE_NAME)!).deep).toEqual(JSON.parse(nested));
  });
});

describe("saving", () => {
  it("rejects with the file facility's own text, and the next save that succeeds writes the whole copy", async () => {
    const store = openStore();
    await store.load();
    await settle();

    const failure = "failed to open file at path: /x/config.json with error: Permission denied (os error 13)";
    folder.writeErrors = [failure];
    folder.holdWrites = true;
    await store.set("showOnlyTalkingUsers", true);
    const explicit = store.save();
    folder.releaseWrites();
    await settle();
    await expect(explicit).resolves.toBeUndefined();
    // The write that `set` started failed, with the facility's text as it is.
    expect(unawaitedFailures).toEqual([failure]);
    expect(folder.config()).toMatchObject({ showOnlyTalkingUsers: true });
  });

  it("writes one save at a time under a burst, the last write holding the latest copy", async () => {
    const store = openStore();
    await store.load();
    await settle();
    folder.writes.length = 0;
    folder.holdWrites = true;

    const sets = [
      store.set("pin", true),
      store.set("horizontal", "left"),
      store.set("pin", false),
      store.set("horizontal", "center"),
      store.set("showOnlyTalkingUsers", true),
    ];
    await Promise.all(sets); // each resolves while the writes are still held
    const saved = store.save();
    for (let round = 0; round < 5; round++) {
      await settle();
      for (const release of folder.heldWrites.splice(0)) release();
    }
    await saved;

    expect(folder.mostWritesInFlight).toBe(1);
    expect(folder.writes.length).toBeLessThanOrEqual(2);
    expect(folder.config()).toMatchObject({ pin: false, horizontal: "center", showOnlyTalkingUsers: true });
    expect(folder.files.get(CONFIG_FILE_NAME)).toBe(
      DEFAULTS_TEXT.replace('"horizontal": "right"', '"horizontal": "center"').replace(
        '"showOnlyTalkingUsers": false',
        '"showOnlyTalkingUsers": true',
      ),
    );
  });

  it("resolves a save only once a write holding the copy as it was at the call has ended", async () => {
    const store = openStore();
    await store.load();
    await settle();
    folder.holdWrites = true;
    await store.set("pin", true); // its write is now held
    await settle();
    await store.set("horizontal", "left");
    let resolved = false;
    const saved = store.save().then(() => (resolved = true));

    folder.heldWrites.shift()!(); // the first write ends: it did not hold "left"
    await settle();
    expect(resolved).toBe(false);
    expect(folder.config()).toMatchObject({ pin: true, horizontal: "right" });

    folder.releaseWrites();
    await saved;
    expect(folder.config()).toMatchObject({ pin: true, horizontal: "left" });
  });

  it("keeps the copy's value even when the write that follows a set fails", async () => {
    const store = openStore();
    await store.load();
    await settle();
    folder.writeErrors = ["failed to open file at path: /x/config.json with error: Read-only file system (os error 30)"];
    await store.set("joinHistoryNotifications", true);
    await settle();
    expect(unawaitedFailures).toEqual(["failed to open file at path: /x/config.json with error: Read-only file system (os error 30)"]);
    expect(await store.get("joinHistoryNotifications")).toBe(true);
    expect(folder.config()).toMatchObject({ joinHistoryNotifications: false });
  });
});

describe('taking a "config_update" into the copy', () => {
  it("keeps the other window's change when this page later saves another key", async () => {
    const overlay = openStore();
    await overlay.load();
    await settle();

    events.deliver("config_update", { ...DEFAULT_QUILLVANE_CONFIG, showOnlyTalkingUsers: true, extra: [1] });
    await settle();
    await overlay.set("pin", true);
    await settle();

    expect(await overlay.get("showOnlyTalkingUsers")).toBe(true);
    expect(folder.config()).toEqual({ ...DEFAULT_QUILLVANE_CONFIG, showOnlyTalkingUsers: true, pin: true, extra: [1] });
  });

  it("keeps the keys this page changed itself over the sender's older copy of them", async () => {
    const overlay = openStore();
    await overlay.load();
    await overlay.set("horizontal", "left");

    events.deliver("config_update", { ...DEFAULT_QUILLVANE_CONFIG, joinHistoryNotifications: true });
    await settle();

    expect(await overlay.getConfig()).toMatchObject({ horizontal: "left", joinHistoryNotifications: true });
    await overlay.save();
    expect(folder.config()).toMatchObject({ horizontal: "left", joinHistoryNotifications: true });
  });

  it("saves the copy when an update changed it, and not when it changed nothing", async () => {
    const store = openStore();
    await store.load();
    await settle();
    folder.writes.length = 0;

    events.deliver("config_update", { ...DEFAULT_QUILLVANE_CONFIG });
    await settle();
    expect(folder.writes).toEqual([]);

    // This page's own older write landed after the sender's: the update repairs the file.
    folder.files.set(CONFIG_FILE_NAME, DEFAULTS_TEXT);
    events.deliver("config_update", { ...DEFAULT_QUILLVANE_CONFIG, joinHistoryNotifications: true });
    await settle();
    expect(folder.writes).toHaveLength(1);
    expect(folder.config()).toMatchObject({ joinHistoryNotifications: true });
  });

  it("applies an update that arrives during the load on top of what the load read", async () => {
    folder.files.set(CONFIG_FILE_NAME, '{"showOwnUser": false}');
    const store = openStore();
    events.deliver("config_update", { ...DEFAULT_QUILLVANE_CONFIG, showOnlyTalkingUsers: true, showOwnUser: false });
    expect(await store.getConfig()).toMatchObject({ showOnlyTalkingUsers: true, showOwnUser: false });
  });

  it("ignores a payload that is not an object, with a warning", async () => {
    const store = openStore();
    await store.load();
    for (const payload of [null, "x", [true]]) events.deliver("config_update", payload);
    await settle();
    expect(await store.getConfig()).toEqual(DEFAULT_QUILLVANE_CONFIG);
    expect(log.warn).toHaveBeenCalledTimes(3);
  });
});
