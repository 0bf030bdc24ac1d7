import { useEffect } from "react";
import { Button } from "../components/ui/button";
import { useAppStore } from "../store";
import { quitApp } from "./quit";

const STEPS = ["Discord should have opened a popup", 'Click "Authorize" within Discord', "Join a voice channel", "Enjoy 🥳"];

/** The overlay's first view: asks the user to authorise the application in Discord. */
export function MainView() {
  useEffect(() => {
    // Errors shown before must not come back on a later visit of the error view.
    useAppStore.getState().resetErrors();
  }, []);

  return (
    <div className="h-screen bg-[#18181b] p-2">
      <div className="mb-3 pt-1 text-center text-2xl font-bold">
        <h1 className="mb-2">Authorize Discord</h1>
        <p className="text-sm text-[#a1a1aa]">Quillvane is not affiliated with Discord. Discord is a trademark of Discord Inc.</p>
        <ul className="mt-6 space-y-4 p-4 pl-10 text-left text-xl">
          {STEPS.map((step) => (
            <li key={step} className="leading-8">
              {step}
            </li>
          ))}
        </ul>
        <div className="mt-8 flex flex-col items-center gap-4">
          <Button variant="default" onClick={() => window.location.reload()}>
            Try Again
          </Button>
          <Button variant="ghost" onClick={() => void quitApp()}>
            Quit Quillvane
          </Button>
        </div>
      </div>
    </div>
  );
}
