import type { Config } from "tailwindcss";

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
    extend: {},
  },
  plugins: [],
} satisfies Config;
