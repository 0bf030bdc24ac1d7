import { Events, errorText } from "@/bridge";
import {
  CONFIG_BACKUP_FILE_NAME,
  CONFIG_FILE_NAME,
  MAX_CONFIG_DEPTH,
  configText,
  isJsonObject,
  isOn,
  mergeWithDefaults,
  nestsDeeperThan,
  type ConfigRecord,
  type JsonValue,
  type QuillvaneConfig,
  type QuillvaneConfigKey,
} from "./record";

// The user's options: one copy per page, loaded once from "config.json" in the
// application configuration folder and written back whole after every change.

/** The configuration folder as the store reaches it: the shell's file facility in a page, a fake in tests. */
export interface ConfigFolder {
  readText(name: string): Promise<string>;
  /** Replaces the file's content as a whole (the shell writes a temporary file and renames it). */
  writeText(name: string, text: string): Promise<void>;
  /** The file's bytes as they are, whatever their encoding. */
  readBytes(name: string): Promise<Uint8Array>;
  /** Replaces the file's content with these bytes. */
  writeBytes(name: string, bytes: Uint8Array): Promise<void>;
  /** Whether the named file exists; "" names the folder itself. */
  exists(name: string): Promise<boolean>;
  /** Creates the folder with any missing parent. */
  createFolder(): Promise<void>;
}

/** How a page follows the "config_update" event the settings window sends with its whole record after a change. */
export interface ConfigEvents {
  /** Resolves, once the listener is registered, with the function that removes it; the handler gets the payload. */
  listen(event: typeof Events.configUpdate, handler: (payload: unknown) => void): Promise<() => Promise<void>>;
}

export interface ConfigStoreOptions {
  log?: Pick<Console, "info" | "warn" | "error">;
  /** Where the failure of a save nobody waits for goes; by default it becomes an unhandled rejection. */
  reportFailure?: (error: unknown) => void;
  /** Called when the loaded file turns `telemetry` off; a page closes its crash-report client here. */
  onTelemetryOff?: () => void;
}

type FileReading =
  | { kind: "record"; stored: { [key: string]: JsonValue } }
  | { kind: "blank" }
  | { kind: "unparseable"; text: string; reason: string }
  | { kind: "failed"; reason: string };

function isUtf8(bytes: Uint8Array): boolean {
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

/**
 * One page's copy of the options. Construction starts the load. Saves of one page
 * run one at a time and always write the copy as it is when the write starts, so
 * the latest copy wins and a burst of changes ends in one complete file.
 */
export class ConfigStore {
  private record = mergeWithDefaults({});
  private loading: Promise<void> | null = null;
  private isLoaded = false;
  /** Set when config.json exists but could not be read and could not be kept aside: then no save may replace it. */
  private writeRefusal: string | null = null;
  /** Settles once it is known whether saves may replace config.json; every write waits for it. */
  private writesSettled: Promise<void> = Promise.resolve();
  /** Keys this page changed itself; another page's copy of them is older than ours. */
  private readonly changedHere = new Set<string>();
  private writeInFlight: Promise<void> | null = null;
  private nextWrite: Promise<void> | null = null;

  private readonly log: Pick<Console, "info" | "warn" | "error">;
  private readonly reportFailure: (error: unknown) => void;
  private readonly onTelemetryOff: () => void;

  constructor(
    private readonly folder: ConfigFolder,
    events: ConfigEvents,
    options: ConfigStoreOptions = {},
  ) {
    this.log = options.log ?? console;
    // Left unhandled on purpose: the page's console and the crash reporter's global handler see it.
    this.reportFailure = options.reportFailure ?? ((error) => void Promise.reject(error));
    this.onTelemetryOff = options.onTelemetryOff ?? (() => {});
    void this.load();
    events
      .listen(Events.configUpdate, (payload) => void this.takeUpdate(payload))
      .catch((error: unknown) => this.log.error(`cannot follow "${Events.configUpdate}": ${errorText(error)}`));
  }

  get loaded(): boolean {
    return this.isLoaded;
  }

  /** Reads, merges and rewrites the file once per page; never rejects. */
  load(): Promise<void> {
    this.loading ??= this.loadOnce();
    return this.loading;
  }

  async getConfig(): Promise<ConfigRecord> {
    await this.load();
    return structuredClone(Object.fromEntries(this.record)) as ConfigRecord;
  }

  async get(key: QuillvaneConfigKey): Promise<JsonValue> {
    await this.load();
    return structuredClone(this.record.get(key) ?? null);
  }

  /** Resolves once the copy holds the value; the save it starts is not waited for. */
  async set<K extends QuillvaneConfigKey>(key: K, value: QuillvaneConfig[K]): Promise<void> {
    await this.load();
    this.record.set(key, value);
    this.changedHere.add(key);
    this.saveUnawaited();
  }

  /**
   * Writes the whole copy. A call during a write joins the one write queued after it,
   * which takes the copy as it is when it starts. Rejects with the file facility's text.
   */
  save(): Promise<void> {
    if (this.nextWrite === null) {
      if (this.writeInFlight === null) {
        this.startWrite();
      } else {
        const startNext = () => {
          this.nextWrite = null;
          return this.startWrite();
        };
        this.nextWrite = this.writeInFlight.then(startNext, startNext);
      }
    }
    // Each caller gets a promise of its own: the internal ones always carry handlers.
    return (this.nextWrite ?? this.writeInFlight)!.then(() => undefined);
  }

  /** Nobody waits for this save; its failure, the facility's text as it is, goes to `reportFailure`. */
  private saveUnawaited(): void {
    this.save().catch(this.reportFailure);
  }

  private startWrite(): Promise<void> {
    const write = this.writeFile(configText(this.record));
    this.writeInFlight = write;
    const settle = () => {
      if (this.writeInFlight === write) this.writeInFlight = null;
    };
    write.then(settle, settle);
    return write;
  }

  private async writeFile(text: string): Promise<void> {
    await this.writesSettled;
    if (this.writeRefusal !== null) throw this.writeRefusal;
    if (!(await this.folder.exists(""))) await this.folder.createFolder();
    await this.folder.writeText(CONFIG_FILE_NAME, text);
  }

  /**
   * The load ends once the file has been read: the page may render then. What
   * a failed read leaves behind (is the file really absent?) and keeping an
   * unparseable text aside are settled afterwards; writes wait for them.
   */
  private async loadOnce(): Promise<void> {
    const reading = await this.readFile();
    if (reading.kind === "record") {
      this.record = mergeWithDefaults(reading.stored);
      this.announceTelemetry();
    }
    this.writesSettled = this.settleWrites(reading);
    void this.writesSettled.then(() => {
      if (this.writeRefusal === null) this.saveUnawaited();
    });
    this.isLoaded = true;
  }

  private async settleWrites(reading: FileReading): Promise<void> {
    if (reading.kind === "unparseable") {
      await this.keepAside(reading.text, reading.reason);
    } else if (reading.kind === "failed") {
      // Only a file that is really absent may be replaced by the defaults without more ado.
      const present = await this.folder.exists(CONFIG_FILE_NAME).catch(() => true);
      if (present) await this.keepBytesAside(reading.reason);
    }
  }

  /**
   * A file that is there but cannot be read as text keeps its bytes in the backup
   * file before the defaults replace it. When the bytes read now are text (the
   * other window has meanwhile replaced the file after keeping the same bytes),
   * the backup is left alone.
   */
  private async keepBytesAside(reason: string): Promise<void> {
    let bytes: Uint8Array;
    try {
      bytes = await this.folder.readBytes(CONFIG_FILE_NAME);
    } catch (error) {
      this.refuseWrites(`config.json could not be read (${reason}; ${errorText(error)})`);
      return;
    }
    if (isUtf8(bytes)) return;
    try {
      await this.folder.writeBytes(CONFIG_BACKUP_FILE_NAME, bytes);
    } catch (error) {
      this.refuseWrites(
        `config.json could not be read (${reason}) and its bytes could not be kept in ${CONFIG_BACKUP_FILE_NAME} (${errorText(error)})`,
      );
      return;
    }
    this.log.warn(
      `config.json could not be read (${reason}); its bytes were kept in ${CONFIG_BACKUP_FILE_NAME} and the defaults replace it`,
    );
  }

  private async readFile(): Promise<FileReading> {
    let text: string;
    try {
      text = await this.folder.readText(CONFIG_FILE_NAME);
    } catch (readError) {
      return { kind: "failed", reason: errorText(readError) };
    }
    if (text.trim() === "") return { kind: "blank" };
    if (nestsDeeperThan(text, MAX_CONFIG_DEPTH)) {
      return { kind: "unparseable", text, reason: `it is nested deeper than ${MAX_CONFIG_DEPTH} levels` };
    }
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch (parseError) {
      return { kind: "unparseable", text, reason: errorText(parseError) };
    }
    if (!isJsonObject(value)) return { kind: "unparseable", text, reason: "it holds no JSON object" };
    return { kind: "record", stored: value };
  }

  private async keepAside(text: string, reason: string): Promise<void> {
    try {
      await this.folder.writeText(CONFIG_BACKUP_FILE_NAME, text);
    } catch (error) {
      this.refuseWrites(
        `config.json could not be parsed (${reason}) and its content could not be kept in ${CONFIG_BACKUP_FILE_NAME} (${errorText(error)})`,
      );
      return;
    }
    this.log.warn(
      `config.json could not be parsed (${reason}); its content was kept in ${CONFIG_BACKUP_FILE_NAME} and the defaults replace it`,
    );
  }

  private refuseWrites(cause: string): void {
    this.writeRefusal = `config.json is not saved: ${cause}; it stays as it is until the page is loaded again`;
    this.log.error(this.writeRefusal);
  }

  private announceTelemetry(): void {
    if (isOn(this.record.get("telemetry"))) {
      this.log.info("[TELEMETRY] Crash-report telemetry is enabled");
    } else {
      this.log.warn("[TELEMETRY] Crash-report telemetry is being disabled because the user has disabled it");
      this.onTelemetryOff();
    }
  }

  /**
   * Takes another page's whole record into this copy, so this page's saves do not
   * write back what the settings window just changed. Keys this page changed itself
   * keep this page's value: the sender's copy of them is older. When the copy
   * changed, it is saved too, which repairs a save of this page that raced the
   * sender's write with the older value.
   */
  private async takeUpdate(payload: unknown): Promise<void> {
    if (!isJsonObject(payload)) {
      this.log.warn(`ignored a "${Events.configUpdate}" event whose payload is not an object`);
      return;
    }
    await this.load();
    let changed = false;
    for (const [key, value] of Object.entries(payload)) {
      if (this.changedHere.has(key)) continue;
      changed ||= !this.record.has(key) || JSON.stringify(this.record.get(key)) !== JSON.stringify(value);
      this.record.set(key, value);
    }
    if (changed) this.saveUnawaited();
  }
}

