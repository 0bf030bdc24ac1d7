// The speaking load: SPEAKING_START and SPEAKING_STOP in turn over the other
// members of the channel, on a fixed schedule of `perSecond` events.
import { sleep } from '../../tests/e2e/lib/wait.js';

export const EVENTS_PER_SECOND = 100;

// Sends events for `ms`; returns {sent, delivered} (delivered: those the app's connection got).
export async function speakFor(discord, members, connection, { ms, perSecond = EVENTS_PER_SECOND }) {
  const speaking = new Map();
  let sent = 0;
  let delivered = 0;
  const start = performance.now();
  for (;;) {
    const elapsed = performance.now() - start;
    if (elapsed >= ms) break;
    const due = Math.floor((elapsed * perSecond) / 1000);
    while (sent < due) {
      const member = members[sent % members.length];
      const next = !speaking.get(member.user.id);
      speaking.set(member.user.id, next);
      const [event] = discord.setSpeaking(member.user.id, next);
      if (event.connections.includes(connection)) delivered += 1;
      sent += 1;
    }
    await sleep(2);
  }
  // Everyone falls silent again, so a later phase starts from the same state.
  for (const [id, on] of speaking) if (on) discord.setSpeaking(id, false);
  return { sent, delivered };
}
