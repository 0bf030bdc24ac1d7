import type { Channel } from "./channel";
import { Commands, type SocketConnectConfig, type SocketMessage } from "./commands";
import { invoke } from "./invoke";

/** Opens a connection in the shell; its messages arrive on `onMessage`. Resolves with the connection id. */
export function connect(url: string, onMessage: Channel<SocketMessage | string>, config?: SocketConnectConfig): Promise<number> {
  const args = { url, onMessage: onMessage.raw };
  return invoke(Commands.websocketConnect, config === undefined ? args : { ...args, config });
}

export async function send(id: number, message: SocketMessage): Promise<void> {
  await invoke(Commands.websocketSend, { id, message });
}
