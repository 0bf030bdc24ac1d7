import { Commands, type PhysicalSizeValue } from "./commands";
import { shellGlobal } from "./global";
import { invoke } from "./invoke";

/** The label of the window this page runs in: "main" or "settings". */
export function currentWindowLabel(): string {
  return shellGlobal().metadata.currentWindow.label;
}

export class LogicalSize {
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
}

export class PhysicalSize {
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
}

/** The window's outer size in physical pixels. */
export async function outerSize(label = currentWindowLabel()): Promise<PhysicalSize> {
  const size: PhysicalSizeValue = await invoke(Commands.windowOuterSize, { label });
  return new PhysicalSize(size.width, size.height);
}

export async function setSize(size: LogicalSize | PhysicalSize, label = currentWindowLabel()): Promise<void> {
  await invoke(Commands.windowSetSize, { label, value: sizeValue(size) });
}

/**
 * A resize that the calling view undoes when it goes away: until a plain
 * `setSize`, the shell keeps remembering the earlier size as the window's
 * size for the next start, whatever ends the process meanwhile.
 */
export async function setTemporarySize(size: LogicalSize | PhysicalSize, label = currentWindowLabel()): Promise<void> {
  await invoke(Commands.windowSetSize, { label, value: sizeValue(size), temporary: true });
}

function sizeValue(size: LogicalSize | PhysicalSize) {
  const dimensions = { width: size.width, height: size.height };
  return size instanceof LogicalSize ? { Logical: dimensions } : { Physical: dimensions };
}

/**
 * The drag-region marker: the page bootstrap turns a left press on an element
 * that itself carries it into a window move, and a double press into a
 * maximise toggle (which the access list may refuse).
 */
export const DRAG_REGION_ATTRIBUTE = "data-quillvane-drag-region";
