import { Link } from "react-router-dom";
import { Button } from "../components/ui/button";
import { useSetWindowSize } from "../hooks/use-set-window-size";
import { Route } from "../routes";
import { useAppStore } from "../store";
import { quitApp } from "./quit";

/** The size the window takes while the error view is shown, in logical pixels. */
export const ERROR_VIEW_SIZE = { width: 400, height: 600 } as const;

/** Where the overlay goes when the connection to Discord fails or Discord reports an error. */
export function ErrorView() {
  const discordErrors = useAppStore((state) => state.discordErrors);
  const restoreWindowSize = useSetWindowSize(ERROR_VIEW_SIZE);

  const quit = async () => {
    // The exit saves the window's size: give the user's size back first. A refused
    // resize must not keep the user from quitting; it still reaches the console.
    try {
      await restoreWindowSize();
    } finally {
      await quitApp();
    }
  };

  return (
    <div className="flex h-screen flex-col items-center bg-[#18181b] p-2">
      <h1 className="my-8 text-center text-2xl font-bold">Error Connecting to Discord</h1>
      <div className="h-32 w-32">
        <img src="/img/sad-face.svg" alt="sad" className="w-full" />
      </div>
      {discordErrors.size > 0 ? (
        <div className="my-8 text-center text-2xl">
          {[...discordErrors].map((message) => (
            <p key={message}>{message}</p>
          ))}
        </div>
      ) : (
        <p className="my-8 text-base">Please try restarting discord then try again</p>
      )}
      <div className="flex flex-col items-center gap-4">
        <Button asChild variant="default">
          <Link to={Route.Authorise}>Connect to Discord</Link>
        </Button>
        <Button variant="ghost" onClick={() => void quit()}>
          Quit Quillvane
        </Button>
      </div>
    </div>
  );
}
