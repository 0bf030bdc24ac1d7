import type { Page } from "playwright-core";
import { expect } from "vitest";
import { FAKE_CONFIG_DIR } from "./fake-bridge/control";
import type { NodeCommandHandler } from "./harness";

// Discord as the overlay's page meets it through the fake shell: the WebSocket
// facility's connection, whose messages the test pushes as Discord's frames.

export const CONFIG_PATH = `${FAKE_CONFIG_DIR}/config.json`;
export const ME = { id: "1", username: "me", avatar: null };

export interface MemberFlags {
  mute?: boolean;
  deaf?: boolean;
  self_mute?: boolean;
  self_deaf?: boolean;
}

/** One voice-state entry as Discord sends it. */
export function voiceState(id: string, nick: string, avatar: string | null = null, flags: MemberFlags = {}) {
  return {
    nick,
    volume: 100,
    voice_state: { mute: false, deaf: false, self_mute: false, self_deaf: false, suppress: false, ...flags },
    user: { id, username: `user${id}`, discriminator: "0", global_name: nick, avatar, bot: false, flags: 0, premium_type: 0 },
  };
}

export const frames = {
  ready: () => ({ cmd: "DISPATCH", evt: "READY", data: { v: 1, config: {}, user: ME } }),
  authenticated: () => ({
    cmd: "AUTHENTICATE",
    evt: null,
    data: { user: ME, expires: "2030-01-01T00:00:00.000Z", scopes: ["identify", "rpc"], application: {} },
  }),
  authenticateFailed: (message: string) => ({ cmd: "AUTHENTICATE", evt: "ERROR", data: { code: 4000, message } }),
  selectedChannel: (members: ReturnType<typeof voiceState>[]) => ({
    cmd: "GET_SELECTED_VOICE_CHANNEL",
    evt: null,
    data: { id: "500", name: "General", type: 2, voice_states: members },
  }),
  voiceStateUpdate: (member: ReturnType<typeof voiceState>) => ({ cmd: "DISPATCH", evt: "VOICE_STATE_UPDATE", data: member }),
  speaking: (userId: string, speaking: boolean) => ({
    cmd: "DISPATCH",
    evt: speaking ? "SPEAKING_START" : "SPEAKING_STOP",
    data: { user_id: userId, channel_id: "500" },
  }),
};

/**
 * Answers the overlay's WebSocket commands from Node, remembers the connection's
 * message channel and records every shell command the page sends.
 */
export class FakeDiscordSession {
  channelId: number | null = null;
  readonly commands: Array<{ cmd: string; args: unknown }> = [];

  constructor(private readonly answer: NodeCommandHandler = () => undefined) {}

  readonly onCommand: NodeCommandHandler = (cmd, args) => {
    this.commands.push({ cmd, args });
    if (cmd === "plugin:websocket|connect") {
      this.channelId = (args as { onMessage: { channel: number } }).onMessage.channel;
      return 1;
    }
    if (cmd === "plugin:websocket|send") return null;
    return this.answer(cmd, args);
  };

  /** Hands Discord's frames to the page's connection, in order. */
  async push(page: Page, ...discordFrames: unknown[]): Promise<void> {
    // A cold page start under load takes longer than the poll's default second.
    await expect.poll(() => this.channelId, { timeout: 15_000 }).not.toBeNull();
    const messages = discordFrames.map((frame) => ({ type: "Text", data: JSON.stringify(frame) }));
    await page.evaluate(
      ({ channelId, messages }) => {
        for (const message of messages) window.__FAKE_BRIDGE__!.pushChannel(channelId, message);
      },
      { channelId: this.channelId!, messages },
    );
  }

  /** Signs the user in and puts the user in a channel with these members. */
  async signIn(page: Page, members: ReturnType<typeof voiceState>[]): Promise<void> {
    await this.push(page, frames.ready(), frames.authenticated(), frames.selectedChannel(members));
    await page.waitForFunction(() => window.location.hash === "#/channel");
  }
}

export interface RowState {
  name: string | null;
  ring: string;
  avatar: string;
  badge: { shown: boolean; background: string; icon: string | null; fill: string | null };
  pill: { shown: boolean; colour: string; icons: Array<{ icon: string; fill: string }> } | null;
  ringLeft: number;
  pillLeft: number | null;
}

/** What each row of the member list shows, in order. */
export function readRows(page: Page): Promise<RowState[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('[data-slot="ring"]')].map((ring) => {
      const row = ring.parentElement!;
      const badge = ring.querySelector<HTMLElement>('[data-slot="badge"]')!;
      const badgeIcon = badge.querySelector("svg");
      const pill = row.querySelector<HTMLElement>('[data-slot="pill"]');
      return {
        name: pill?.querySelector("span")?.textContent ?? null,
        ring: getComputedStyle(ring).borderTopColor,
        avatar: ring.querySelector("img")!.src,
        badge: {
          shown: badge.checkVisibility(),
          background: getComputedStyle(badge).backgroundColor,
          icon: badgeIcon?.dataset.icon ?? null,
          fill: badgeIcon === null ? null : getComputedStyle(badgeIcon).fill,
        },
        pill:
          pill === null
            ? null
            : {
                shown: pill.checkVisibility(),
                colour: getComputedStyle(pill).color,
                icons: [...pill.querySelectorAll("svg")].map((icon) => ({
                  icon: icon.dataset.icon ?? "",
                  fill: getComputedStyle(icon).fill,
                })),
              },
        ringLeft: ring.getBoundingClientRect().left,
        pillLeft: pill === null ? null : pill.getBoundingClientRect().left,
      };
    }),
  );
}
