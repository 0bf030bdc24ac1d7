import { Events } from "@/bridge";

/** Discord RPC event names; each member's value is its own name. */
export enum RPCEvent {
  READY = "READY",
  ERROR = "ERROR",
  SPEAKING_START = "SPEAKING_START",
  SPEAKING_STOP = "SPEAKING_STOP",
  VOICE_STATE_CREATE = "VOICE_STATE_CREATE",
  VOICE_STATE_DELETE = "VOICE_STATE_DELETE",
  VOICE_STATE_UPDATE = "VOICE_STATE_UPDATE",
  VOICE_CHANNEL_SELECT = "VOICE_CHANNEL_SELECT",
  VOICE_CONNECTION_STATUS = "VOICE_CONNECTION_STATUS",
  VIDEO_STATE_UPDATE = "VIDEO_STATE_UPDATE",
  SCREENSHARE_STATE_UPDATE = "SCREENSHARE_STATE_UPDATE",
  NOTIFICATION_CREATE = "NOTIFICATION_CREATE",
}

/** The per-channel events, subscribed and unsubscribed one frame each, in this order. */
export const SUBSCRIBABLE_EVENTS = [
  RPCEvent.SPEAKING_START,
  RPCEvent.SPEAKING_STOP,
  RPCEvent.VOICE_STATE_CREATE,
  RPCEvent.VOICE_STATE_DELETE,
  RPCEvent.VOICE_STATE_UPDATE,
] as const;

export type SubscribableEvent = (typeof SUBSCRIBABLE_EVENTS)[number];

/** Names of the events the user interface sends between its two windows. */
export const Event = {
  UserLogUpdate: Events.userLogUpdate,
} as const;
