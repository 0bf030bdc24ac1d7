import { useState } from "react";
import type { DirectionLR, DirectionTB } from "../config/record";

export interface Alignment {
  horizontal: DirectionLR;
  vertical: DirectionTB;
  setHorizontalDirection(direction: DirectionLR): void;
  setVerticalDirection(direction: DirectionTB): void;
}

/**
 * The overlay's alignment for this page load. It always starts right and bottom:
 * the alignment the title bar stores in the configuration is not read back.
 */
export function useAlign(): Alignment {
  const [horizontal, setHorizontalDirection] = useState<DirectionLR>("right");
  const [vertical, setVerticalDirection] = useState<DirectionTB>("bottom");
  return { horizontal, vertical, setHorizontalDirection, setVerticalDirection };
}
