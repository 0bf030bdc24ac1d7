import { validators, type Config } from "tailwind-merge";

const {
  isAny,
  isAnyNonArbitrary,
  isArbitraryFamilyName,
  isArbitraryLength,
  isArbitraryShadow,
  isArbitraryValue,
  isArbitraryVariable,
  isArbitraryVariableFamilyName,
  isArbitraryVariableLength,
  isArbitraryVariableShadow,
  isArbitraryVariableWeight,
  isArbitraryWeight,
  isFraction,
  isInteger,
  isNumber,
  isTshirtSize,
} = validators;

// The class merge's own table knows every utility Tailwind has: 22 KB of the
// pages' script, and building it took 15 to 20 ms of a page's start. This table
// holds only the utility families the interface's widgets and their callers
// use, each as the full table defines it, so those classes merge exactly as
// before (a test compares the two on every class in the sources). A class of a
// family missing here is kept as it is, never merged: when a widget starts
// using a new family, that test fails until the family is added here.

const spacing = ["px", isNumber] as const;
const colour = [isAny, isArbitraryVariable, isArbitraryValue] as const;
const inset = [isFraction, "full", "auto", isArbitraryVariable, isArbitraryValue, ...spacing] as const;
const spacingValue = [isArbitraryVariable, isArbitraryValue, ...spacing] as const;
const sizeKeywords = ["auto", "full", "dvw", "dvh", "lvw", "lvh", "svw", "svh", "min", "max", "fit"] as const;
const widthValue = [isTshirtSize, "screen", isFraction, ...sizeKeywords, isArbitraryVariable, isArbitraryValue, ...spacing] as const;
const heightValue = ["screen", "lh", isFraction, ...sizeKeywords, isArbitraryVariable, isArbitraryValue, ...spacing] as const;
const lineWidth = ["", isNumber, isArbitraryVariableLength, isArbitraryLength] as const;

const classGroups = {
  aspect: [{ aspect: ["auto", "square", isFraction, isArbitraryValue, isArbitraryVariable, "video"] }],
  display: [
    "block", "inline-block", "inline", "flex", "inline-flex", "table", "inline-table", "table-caption", "table-cell",
    "table-column", "table-column-group", "table-footer-group", "table-header-group", "table-row-group", "table-row",
    "flow-root", "grid", "inline-grid", "contents", "list-item", "hidden",
  ],
  sr: ["sr-only"],
  "not-sr": ["not-sr-only"],
  overflow: [{ overflow: ["auto", "hidden", "clip", "visible", "scroll"] }],
  "overflow-x": [{ "overflow-x": ["auto", "hidden", "clip", "visible", "scroll"] }],
  "overflow-y": [{ "overflow-y": ["auto", "hidden", "clip", "visible", "scroll"] }],
  position: ["static", "fixed", "absolute", "relative", "sticky"],
  inset: [{ inset }],
  "inset-x": [{ "inset-x": inset }],
  "inset-y": [{ "inset-y": inset }],
  top: [{ top: inset }],
  right: [{ right: inset }],
  bottom: [{ bottom: inset }],
  left: [{ left: inset }],
  visibility: ["visible", "invisible", "collapse"],
  z: [{ z: [isInteger, "auto", isArbitraryVariable, isArbitraryValue] }],
  "flex-direction": [{ flex: ["row", "row-reverse", "col", "col-reverse"] }],
  "flex-wrap": [{ flex: ["nowrap", "wrap", "wrap-reverse"] }],
  flex: [{ flex: [isNumber, isFraction, "auto", "initial", "none", isArbitraryVariable, isArbitraryValue] }],
  grow: [{ grow: ["", isNumber, isArbitraryVariable, isArbitraryValue] }],
  shrink: [{ shrink: ["", isNumber, isArbitraryVariable, isArbitraryValue] }],
  basis: [{ basis: [isFraction, "full", "auto", isTshirtSize, isArbitraryVariable, isArbitraryValue, ...spacing] }],
  "grid-cols": [{ "grid-cols": [isInteger, "none", "subgrid", isArbitraryVariable, isArbitraryValue] }],
  gap: [{ gap: spacingValue }],
  "gap-x": [{ "gap-x": spacingValue }],
  "gap-y": [{ "gap-y": spacingValue }],
  "justify-content": [{ justify: ["start", "end", "center", "between", "around", "evenly", "stretch", "baseline", "center-safe", "end-safe", "normal"] }],
  "align-items": [{ items: ["start", "end", "center", "stretch", "center-safe", "end-safe", { baseline: ["", "last"] }] }],
  p: [{ p: spacingValue }],
  px: [{ px: spacingValue }],
  py: [{ py: spacingValue }],
  pt: [{ pt: spacingValue }],
  pr: [{ pr: spacingValue }],
  pb: [{ pb: spacingValue }],
  pl: [{ pl: spacingValue }],
  m: [{ m: ["auto", ...spacingValue] }],
  mx: [{ mx: ["auto", ...spacingValue] }],
  my: [{ my: ["auto", ...spacingValue] }],
  mt: [{ mt: ["auto", ...spacingValue] }],
  mr: [{ mr: ["auto", ...spacingValue] }],
  mb: [{ mb: ["auto", ...spacingValue] }],
  ml: [{ ml: ["auto", ...spacingValue] }],
  "space-x": [{ "space-x": spacingValue }],
  "space-x-reverse": ["space-x-reverse"],
  "space-y": [{ "space-y": spacingValue }],
  "space-y-reverse": ["space-y-reverse"],
  size: [{ size: [isFraction, ...sizeKeywords, isArbitraryVariable, isArbitraryValue, ...spacing] }],
  w: [{ w: widthValue }],
  "min-w": [{ "min-w": [isTshirtSize, "screen", "none", isFraction, ...sizeKeywords, isArbitraryVariable, isArbitraryValue, ...spacing] }],
  "max-w": [
    { "max-w": [isTshirtSize, "screen", "none", "prose", { screen: [isTshirtSize] }, isFraction, ...sizeKeywords, isArbitraryVariable, isArbitraryValue, ...spacing] },
  ],
  h: [{ h: heightValue }],
  "max-h": [{ "max-h": ["none", ...heightValue] }],
  "font-size": [{ text: ["base", isTshirtSize, isArbitraryVariableLength, isArbitraryLength] }],
  "font-weight": [
    { font: ["thin", "extralight", "light", "normal", "medium", "semibold", "bold", "extrabold", "black", isArbitraryVariableWeight, isArbitraryWeight] },
  ],
  "font-family": [{ font: [isArbitraryVariableFamilyName, isArbitraryFamilyName, isAnyNonArbitrary] }],
  tracking: [{ tracking: ["tighter", "tight", "normal", "wide", "wider", "widest", isArbitraryVariable, isArbitraryValue] }],
  leading: [{ leading: ["none", "tight", "snug", "normal", "relaxed", "loose", isArbitraryVariable, isArbitraryValue, ...spacing] }],
  "list-style-type": [{ list: ["disc", "decimal", "none", isArbitraryVariable, isArbitraryValue] }],
  "text-alignment": [{ text: ["left", "center", "right", "justify", "start", "end"] }],
  "text-color": [{ text: colour }],
  "text-decoration": ["underline", "overline", "line-through", "no-underline"],
  "underline-offset": [{ "underline-offset": [isNumber, "auto", isArbitraryVariable, isArbitraryValue] }],
  truncate: ["truncate"],
  "text-overflow": ["text-ellipsis", "text-clip"],
  whitespace: [{ whitespace: ["normal", "nowrap", "pre", "pre-line", "pre-wrap", "break-spaces"] }],
  "bg-color": [{ bg: colour }],
  rounded: [{ rounded: ["", "none", "full", isTshirtSize, isArbitraryVariable, isArbitraryValue] }],
  "rounded-t": [{ "rounded-t": ["", "none", "full", isTshirtSize, isArbitraryVariable, isArbitraryValue] }],
  "rounded-r": [{ "rounded-r": ["", "none", "full", isTshirtSize, isArbitraryVariable, isArbitraryValue] }],
  "rounded-b": [{ "rounded-b": ["", "none", "full", isTshirtSize, isArbitraryVariable, isArbitraryValue] }],
  "rounded-l": [{ "rounded-l": ["", "none", "full", isTshirtSize, isArbitraryVariable, isArbitraryValue] }],
  "rounded-tl": [{ "rounded-tl": ["", "none", "full", isTshirtSize, isArbitraryVariable, isArbitraryValue] }],
  "rounded-tr": [{ "rounded-tr": ["", "none", "full", isTshirtSize, isArbitraryVariable, isArbitraryValue] }],
  "rounded-br": [{ "rounded-br": ["", "none", "full", isTshirtSize, isArbitraryVariable, isArbitraryValue] }],
  "rounded-bl": [{ "rounded-bl": ["", "none", "full", isTshirtSize, isArbitraryVariable, isArbitraryValue] }],
  "border-w": [{ border: lineWidth }],
  "border-color": [{ border: colour }],
  "outline-style": [{ outline: ["solid", "dashed", "dotted", "double", "none", "hidden"] }],
  "outline-w": [{ outline: lineWidth }],
  "outline-color": [{ outline: colour }],
  shadow: [{ shadow: ["", "inner", "none", isTshirtSize, isArbitraryVariableShadow, isArbitraryShadow] }],
  "shadow-color": [{ shadow: colour }],
  "ring-w": [{ ring: lineWidth }],
  "ring-color": [{ ring: colour }],
  "ring-offset-w": [{ "ring-offset": [isNumber, isArbitraryLength] }],
  "ring-offset-color": [{ "ring-offset": colour }],
  opacity: [{ opacity: [isNumber, isArbitraryVariable, isArbitraryValue] }],
  "backdrop-blur": [{ "backdrop-blur": ["", "none", isTshirtSize, isArbitraryVariable, isArbitraryValue] }],
  transition: [{ transition: ["", "all", "colors", "opacity", "shadow", "transform", "none", isArbitraryVariable, isArbitraryValue] }],
  "translate-x": [{ "translate-x": [isFraction, "full", isArbitraryVariable, isArbitraryValue, ...spacing] }],
  "translate-y": [{ "translate-y": [isFraction, "full", isArbitraryVariable, isArbitraryValue, ...spacing] }],
  cursor: [
    {
      cursor: [
        "auto", "default", "pointer", "wait", "text", "move", "help", "not-allowed", "none", "context-menu", "progress",
        "cell", "crosshair", "vertical-text", "alias", "copy", "no-drop", "grab", "grabbing", "all-scroll", "col-resize",
        "row-resize", "n-resize", "e-resize", "s-resize", "w-resize", "ne-resize", "nw-resize", "se-resize", "sw-resize",
        "ew-resize", "ns-resize", "nesw-resize", "nwse-resize", "zoom-in", "zoom-out", isArbitraryVariable, isArbitraryValue,
      ],
    },
  ],
  "pointer-events": [{ "pointer-events": ["auto", "none"] }],
  select: [{ select: ["none", "text", "all", "auto"] }],
  fill: [{ fill: ["none", ...colour] }],
} as const;

type ClassGroupId = keyof typeof classGroups;

const conflictingClassGroups: Partial<Record<ClassGroupId, readonly ClassGroupId[]>> = {
  overflow: ["overflow-x", "overflow-y"],
  inset: ["inset-x", "inset-y", "top", "right", "bottom", "left"],
  "inset-x": ["right", "left"],
  "inset-y": ["top", "bottom"],
  flex: ["basis", "grow", "shrink"],
  gap: ["gap-x", "gap-y"],
  p: ["px", "py", "pt", "pr", "pb", "pl"],
  px: ["pr", "pl"],
  py: ["pt", "pb"],
  m: ["mx", "my", "mt", "mr", "mb", "ml"],
  mx: ["mr", "ml"],
  my: ["mt", "mb"],
  size: ["w", "h"],
  "font-size": ["leading"],
  truncate: ["text-overflow", "overflow", "overflow-x", "overflow-y", "whitespace"],
  sr: [
    "not-sr", "position", "size", "w", "h", "p", "px", "py", "pt", "pr", "pb", "pl", "m", "mx", "my", "mt", "mr", "mb", "ml",
    "overflow", "overflow-x", "overflow-y", "whitespace",
  ],
  "not-sr": ["sr"],
  rounded: ["rounded-t", "rounded-r", "rounded-b", "rounded-l", "rounded-tl", "rounded-tr", "rounded-br", "rounded-bl"],
  "rounded-t": ["rounded-tl", "rounded-tr"],
  "rounded-r": ["rounded-tr", "rounded-br"],
  "rounded-b": ["rounded-br", "rounded-bl"],
  "rounded-l": ["rounded-tl", "rounded-bl"],
};

/** The class merge's table for the utility families this interface uses. */
export const CLASS_MERGE_CONFIG: Config<ClassGroupId, never> = {
  cacheSize: 500,
  theme: {},
  classGroups,
  conflictingClassGroups,
  conflictingClassGroupModifiers: { "font-size": ["leading"] },
  postfixLookupClassGroups: [],
  orderSensitiveModifiers: ["*", "**", "after", "backdrop", "before", "details-content", "file", "first-letter", "first-line", "marker", "placeholder", "selection"],
};
