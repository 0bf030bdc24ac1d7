// The scene every benchmark runs in: the fake Discord with the signed-in user
// in a voice channel of `size` members, and an app run in a fresh home.
import { startDiscordFakes, subscriptionKeys, waitForAppConnection } from '../../tests/e2e/lib/discord-fakes.js';
import { makeSandbox } from '../../tests/e2e/lib/sandbox.js';
import { waitFor } from '../../tests/e2e/lib/wait.js';

export const CHANNEL_ID = '500';

// Members named so that the display order is predictable ("Member 01", …).
export function channelMembers(count) {
  return Array.from({ length: count }, (_, i) => {
    const name = `Member ${String(i + 1).padStart(2, '0')}`;
    return { user: { id: String(7000 + i), username: `member${i + 1}`, global_name: name, avatar: null }, nick: name };
  });
}

// Starts the fakes with the user in a channel of `size` members (the user included).
export async function startScene(size) {
  const fakes = await startDiscordFakes();
  const members = channelMembers(size - 1);
  fakes.discord.setChannel({ id: CHANNEL_ID, name: 'Bench', members });
  fakes.discord.setUserChannel(CHANNEL_ID);
  return { ...fakes, members };
}

// Waits until the app (`appPid`) has signed in and subscribed the channel's events; returns its connection id.
export async function waitForFollowedChannel(discord, appPid) {
  const { id } = await waitForAppConnection(discord, appPid, { timeout: 30000 });
  await waitFor(() => subscriptionKeys(discord, id).filter((key) => key.endsWith(`@${CHANNEL_ID}`)).length === 5, {
    timeout: 30000,
    message: 'the channel events subscribed',
  });
  return id;
}

export const freshHome = (name) => makeSandbox(`bench-${name}`);
