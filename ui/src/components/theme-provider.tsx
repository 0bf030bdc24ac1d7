import { useEffect, useState, type ReactNode } from "react";

export type Theme = "dark" | "light" | "system";

export interface ThemeProviderProps {
  children?: ReactNode;
  defaultTheme?: Theme;
  /** The local storage key holding a chosen theme; nothing in the page writes it. */
  storageKey: string;
}

function storedTheme(storageKey: string, defaultTheme: Theme): string {
  const stored = window.localStorage.getItem(storageKey);
  return stored === null || stored === "" ? defaultTheme : stored;
}

/** Puts the theme's class ("dark" or "light") on the document's root element. */
export function ThemeProvider({ children, defaultTheme = "system", storageKey }: ThemeProviderProps) {
  const [theme] = useState(() => storedTheme(storageKey, defaultTheme));

  useEffect(() => {
    const root = window.document.documentElement;
    root.classList.remove("light", "dark");
    if (theme === "system") {
      // Read once: a later change of the system's scheme is not followed.
      root.classList.add(window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light");
    } else {
      root.classList.add(theme);
    }
  }, [theme]);

  return <>{children}</>;
}
