import { Events, type EventName, type PayloadOf } from "@/bridge";
import { API_URL, APP_ID, MAX_RPC_MESSAGE_SIZE, WEBSOCKET_URL } from "../constants";
import { isSettingsHash, Route, type NavigateFn } from "../routes";
import { createJoinHistoryLogUser, type AppStore } from "../store";
import { RPCCommand } from "./command";
import { RPCErrors } from "./errors";
import { RPCEvent, SUBSCRIBABLE_EVENTS } from "./event";
import {
  authenticateFrame,
  authorizeFrame,
  channelEventFrame,
  encodeFrame,
  getChannelFrame,
  getSelectedVoiceChannelFrame,
  subscribeChannelSelectFrame,
  type OutgoingFrame,
} from "./frames";
import type { CurrentChannel, DiscordPayload, VoiceStateUser, VoiceUser } from "./types";
import { UserLogSender } from "./user-log";
import { UserdataStore } from "./userdata-store";
import type { ConnectOptions, ConnectionMessage, MessageListener } from "./websocket";

/** The part of a connection the client uses (the transport's `WebSocket`). */
export interface Connection {
  addListener(listener: MessageListener): void;
  send(text: string): Promise<void>;
  disconnect(): Promise<void>;
}

/** Everything the client reaches outside itself, so tests can stand in for the shell. */
export interface SessionEnvironment {
  connect(url: string, options: ConnectOptions): Promise<Connection>;
  exchangeCode(code: string): Promise<string>;
  appVersion(): Promise<string>;
  setPin(value: boolean): Promise<void>;
  emit<E extends EventName>(event: E, payload: PayloadOf<E>): Promise<void>;
  osType(): string;
  track(name: string, status: number): void;
  trackEvent(name: string, payload: unknown): void;
  hash(data: string): Promise<string>;
  storage(): Storage;
  /** Storage-change notifications, which only the other window's changes raise. */
  watchStorage(listener: (event: StorageEvent) => void): void;
  locationHash(): string;
  now(): number;
  /** The page's store as it is now: the members, the channel, the signed-in user and the errors the client keeps there. */
  store(): AppStore;
}

/** The usage events this client records. */
const UsageEvent = {
  DiscordAuthed: "discord-auth",
  DiscordUser: "discord-user",
  ChannelJoin: "channel-join",
} as const;

/** What the transport hands on when Discord quits without closing the connection. */
export const CONNECTION_RESET_TEXT = "Connection reset without closing handshake";

function isNamedChannel(data: unknown): data is CurrentChannel {
  if (data === null || typeof data !== "object") return false;
  const id = (data as { id?: unknown }).id;
  return typeof id === "string" && id !== "";
}

/**
 * The overlay's Discord RPC client: signs the user in, follows the voice
 * channel the user is in and turns Discord's frames into store changes,
 * navigations, join/leave notices and usage events. One per overlay page load.
 */
export class SocketManager {
  socket: Connection | null = null;
  readonly userdataStore: UserdataStore;
  _navigate: NavigateFn | null = null;
  version: string | null = null;

  // Frames carry no channel id, so the client itself keeps track of which
  // channel's five events are subscribed and whether per-channel events still
  // belong to the listed channel. Once the user has left a channel (own
  // VOICE_STATE_DELETE, or a selection of another channel or of none), that
  // channel is unsubscribed and its events, still in flight, are ignored until
  // a GET_SELECTED_VOICE_CHANNEL reply names the channel now followed. Discord
  // answers in order, so that reply comes after every event of the old channel.
  private subscribedChannelId: string | null = null;
  private followingChannel = false;
  /** The latest VOICE_CHANNEL_SELECT's channel; undefined until one arrives. */
  private selectedChannelId: string | null | undefined = undefined;

  /** Join and leave records go to the other window through this, a flood of them in few events. */
  private readonly userLog: UserLogSender;

  constructor(private readonly env: SessionEnvironment) {
    this.userdataStore = new UserdataStore(env.storage());
    this.userLog = new UserLogSender((payload) => env.emit(Events.userLogUpdate, payload));
  }

  async init(navigate: NavigateFn): Promise<void> {
    console.log("Init web socket manager");
    this.disconnect();
    this._navigate = navigate;
    this.version = await this.env.appVersion();
    try {
      const socket = await this.env.connect(`${WEBSOCKET_URL}/?v=1&client_id=${APP_ID}`, {
        headers: { origin: API_URL },
        maxMessageSize: MAX_RPC_MESSAGE_SIZE,
        maxFrameSize: MAX_RPC_MESSAGE_SIZE,
      });
      this.socket = socket;
      socket.addListener((message) => this.onMessage(message));
    } catch (error) {
      console.error(error);
      this.navigate(Route.Error);
      await this.unpin();
    }
    this.env.watchStorage((event) => {
      if (event.key === UserdataStore.keys.accessToken && (event.newValue === null || event.newValue === "")) {
        this.navigate(Route.Authorise);
      }
    });
  }

  disconnect(): void {
    if (this.socket !== null) void this.socket.disconnect();
  }

  /** Writes one frame (nonce last, compact JSON); without a connection it is dropped. */
  send(frame: OutgoingFrame): Promise<void> | undefined {
    if (this.socket === null) return undefined;
    // Nobody waits for a send: a failure reaches the page's unhandled-rejection handling.
    return this.socket.send(encodeFrame(frame));
  }

  channelEvents(cmd: RPCCommand.SUBSCRIBE | RPCCommand.UNSUBSCRIBE, channelId: string): void {
    for (const evt of SUBSCRIBABLE_EVENTS) this.send(channelEventFrame(cmd, channelId, evt));
  }

  navigate(route: string): void {
    if (isSettingsHash(this.env.locationHash()) || this._navigate === null) return;
    this._navigate(route);
  }

  authenticate(): void {
    this.send(authorizeFrame(APP_ID));
  }

  login(accessToken: string): void {
    this.send(authenticateFrame(accessToken));
  }

  requestUserChannel(): void {
    this.send(getSelectedVoiceChannelFrame());
  }

  async unpin(): Promise<void> {
    await this.env.setPin(false);
  }

  /** The dispatcher: called once per message, in order, without waiting for the previous call. */
  async onMessage(message: ConnectionMessage): Promise<void> {
    if (typeof message === "string") {
      // A bare text is a failure of the connection; it is its last message.
      if (!message.includes(CONNECTION_RESET_TEXT)) this.env.store().pushError(message);
      this.navigate(Route.Error);
      await this.unpin();
      return;
    }
    if (message.type === "Close") this.navigate(Route.Error);
    if (message.type !== "Text") return;

    const frame = JSON.parse(message.data) as DiscordPayload;
    // Discord's fields are read as each step expects them; a missing one fails that step.
    const data: unknown = frame.data;

    if (frame.evt === RPCEvent.READY) {
      const token = this.userdataStore.accessToken;
      if (typeof token === "string" && token !== "") this.login(token);
      else this.authenticate();
    }

    if (frame.evt === RPCEvent.VOICE_STATE_DELETE && this.followingChannel) {
      const entry = data as VoiceStateUser;
      const own = entry.user.id === this.env.store().me?.id;
      if (own) {
        this.env.store().clearUsers();
        this.leaveSubscribedChannel();
      }
      this.env.store().removeUser(entry.user.id);
      if (!own) await this.userLog.send(createJoinHistoryLogUser(entry, "leave", this.env.now()));
    }

    if (frame.evt === RPCEvent.VOICE_STATE_CREATE && this.followingChannel) {
      const entry = data as VoiceStateUser;
      this.env.store().addUser(entry);
      if (entry.user.id !== this.env.store().me?.id) {
        await this.userLog.send(createJoinHistoryLogUser(entry, "join", this.env.now()));
      }
    }

    if (frame.evt === RPCEvent.VOICE_STATE_UPDATE && this.followingChannel) {
      this.env.store().updateUser(data as VoiceStateUser);
    }

    if (frame.evt === RPCEvent.VOICE_CHANNEL_SELECT) {
      const channelId = (data as { channel_id: string | null }).channel_id;
      this.selectedChannelId = channelId;
      if (channelId === null) this.env.store().clearUsers();
      if (this.subscribedChannelId !== null && this.subscribedChannelId !== channelId) this.leaveSubscribedChannel();
      this.requestUserChannel();
      this.env.store().setCurrentChannel(null);
      if (typeof channelId === "string" && channelId !== "") this.send(getChannelFrame(channelId));
      this.env.track(UsageEvent.ChannelJoin, 1);
    }

    if (frame.cmd === RPCCommand.AUTHORIZE) {
      if (frame.evt === RPCEvent.ERROR) {
        this.env.store().pushError((data as { message: string }).message);
        this.navigate(Route.Error);
        this.env.track(UsageEvent.DiscordAuthed, 0);
      } else {
        const token = await this.env.exchangeCode((data as { code: string }).code);
        this.userdataStore.setAccessToken(token);
        this.login(token);
      }
    }

    if (frame.cmd === RPCCommand.GET_SELECTED_VOICE_CHANNEL && isNamedChannel(frame.data)) {
      this.followChannel(frame.data);
    }

    if (frame.cmd === RPCCommand.AUTHENTICATE) {
      if (frame.evt === RPCEvent.ERROR) {
        const failure = data as { code: number; message: string };
        if (failure.code === RPCErrors.INVALID_CLIENTID) this.userdataStore.removeAccessToken();
        if (failure.code === RPCErrors.INVALID_TOKEN) this.userdataStore.removeAccessToken();
        this.env.store().pushError(failure.message);
        this.navigate(Route.Error);
        this.env.track(UsageEvent.DiscordAuthed, 0);
      } else {
        const signedIn = data as { user: VoiceUser; expires: string };
        this.env.track(UsageEvent.DiscordAuthed, 1);
        await this.recordDiscordUser(signedIn.user);
        this.send(subscribeChannelSelectFrame());
        this.requestUserChannel();
        this.userdataStore.setAccessTokenExpiry(signedIn.expires);
        this.env.store().setMe(signedIn.user);
        this.userdataStore.setUserdata(signedIn.user);
        this.navigate(Route.Channel);
      }
    }

    if ((frame.evt === RPCEvent.SPEAKING_START || frame.evt === RPCEvent.SPEAKING_STOP) && this.followingChannel) {
      this.env.store().setTalking((data as { user_id: string }).user_id, frame.evt === RPCEvent.SPEAKING_START);
    }

    if (frame.cmd === RPCCommand.GET_CHANNEL) {
      this.requestUserChannel();
    }
  }

  /** A GET_SELECTED_VOICE_CHANNEL reply naming the channel the user is in. */
  private followChannel(channel: CurrentChannel): void {
    // A reply that contradicts the latest selection was answered before the user moved on.
    if (this.selectedChannelId !== undefined && this.selectedChannelId !== channel.id) return;
    if (this.subscribedChannelId !== null && this.subscribedChannelId !== channel.id) this.leaveSubscribedChannel();
    this.channelEvents(RPCCommand.SUBSCRIBE, channel.id);
    this.subscribedChannelId = channel.id;
    this.followingChannel = true;
    this.env.store().setUsers(channel.voice_states);
    this.env.store().setCurrentChannel(channel);
  }

  /** Unsubscribes the channel whose events are subscribed, if any, and stops following it. */
  private leaveSubscribedChannel(): void {
    if (this.subscribedChannelId !== null) this.channelEvents(RPCCommand.UNSUBSCRIBE, this.subscribedChannelId);
    this.subscribedChannelId = null;
    this.followingChannel = false;
  }

  /** The "discord-user" usage event; a failure here is logged and never stops the sign-in. */
  private async recordDiscordUser(user: VoiceUser): Promise<void> {
    try {
      const id = await this.env.hash(user.id);
      const username = await this.env.hash(user.username);
      const osType = this.env.osType();
      this.env.trackEvent(UsageEvent.DiscordUser, { id, username, discordAppId: APP_ID, os: osType, version: this.version });
    } catch (error) {
      console.error("Could not record the signed-in user for usage telemetry:", error);
    }
  }
}
