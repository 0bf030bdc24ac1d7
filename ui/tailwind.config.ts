import type { Config } from "tailwindcss";

/** A palette colour defined as an HSL triple in index.css, usable with opacity modifiers. */
function paletteColour(name: string): string {
  return `hsl(var(--${name}) / <alpha-value>)`;
}

export default {
  darkMode: "class",
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    screens: {
      // Measured on the viewport width: dialogs and toasts widen from 150 px,
      // the overlay leaves its compact form from 200 px.
      xs: "150px",
      sm: "200px",
    },
    extend: {
      colors: {
        background: paletteColour("background"),
        foreground: paletteColour("foreground"),
        muted: { DEFAULT: paletteColour("muted"), foreground: paletteColour("muted-foreground") },
        popover: { DEFAULT: paletteColour("popover"), foreground: paletteColour("popover-foreground") },
        input: paletteColour("input"),
        primary: { DEFAULT: paletteColour("primary"), foreground: paletteColour("primary-foreground") },
        secondary: { DEFAULT: paletteColour("secondary"), foreground: paletteColour("secondary-foreground") },
        // The accent has no text colour: widgets that hover to the accent keep their text colour.
        accent: { DEFAULT: paletteColour("accent") },
        destructive: { DEFAULT: paletteColour("destructive"), foreground: paletteColour("destructive-foreground") },
        ring: paletteColour("ring"),
      },
      borderRadius: {
        lg: "var(--radius)",
        md: "calc(var(--radius) - 2px)",
        sm: "calc(var(--radius) - 4px)",
      },
    },
  },
  plugins: [],
} satisfies Config;
