import { useEffect, useState } from "react";
import { process as shellProcess, windowState } from "@/bridge";
import { Avatar, AvatarFallback, AvatarImage } from "../../components/ui/avatar";
import { Button } from "../../components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "../../components/ui/dialog";
import { AVATAR_HOST } from "../../constants";
import { UserdataStore } from "../../rpc/userdata-store";
import type { VoiceUser } from "../../rpc/types";
import { distanceInWords } from "../../utils/relative-date";
import { AppInfo } from "./app-info";
import { Developer } from "./developer";
import { parseStoredUser, userId } from "./signed-in-user";

const keys = UserdataStore.keys;

/** The same flags as the tray's Quit: size and position. */
const QUIT_STATE_FLAGS = windowState.StateFlags.SIZE | windowState.StateFlags.POSITION;

function avatarUrl(id: string, avatar: unknown): string {
  return `${AVATAR_HOST}/avatars/${encodeURIComponent(id)}/${encodeURIComponent(String(avatar))}.png`;
}

/** Saves size and position, and only once that has worked asks the shell for an orderly exit with code 0. */
export async function quitFromSettings(): Promise<void> {
  await windowState.saveWindowState(QUIT_STATE_FLAGS);
  await shellProcess.exit(0);
}

/** Forgets the sign-in: token, expiry and user, in this order. The overlay sees the token go and returns to its start. */
export function logout(storage: Storage = window.localStorage): void {
  storage.removeItem(keys.accessToken);
  storage.removeItem(keys.accessTokenExpiry);
  storage.removeItem(keys.userData);
}

function ConfirmDialog(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  text: string;
  confirm: { label: string; variant: "default" | "destructive"; onClick: () => void };
}) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent className="w-[80%]">
        <DialogHeader>
          <DialogTitle className="mb-4 text-xl text-white">{props.title}</DialogTitle>
          <DialogDescription className="mb-4 text-xl text-white">{props.text}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="secondary" onClick={() => props.onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant={props.confirm.variant} onClick={props.confirm.onClick}>
            {props.confirm.label}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/**
 * The General pane: the signed-in Discord account, log out and quit, the
 * developer buttons and the application information. Built anew each time its
 * tab is selected, so it reads the account from local storage each time.
 */
export function Account() {
  const [user, setUser] = useState<VoiceUser | null>(() => parseStoredUser(localStorage.getItem(keys.userData)));
  const [expiry, setExpiry] = useState<string | null>(() => localStorage.getItem(keys.accessTokenExpiry));
  const [logoutOpen, setLogoutOpen] = useState(false);
  const [quitOpen, setQuitOpen] = useState(false);

  useEffect(() => {
    // Changes made by the other window, as sign-in writes them. Removals are ignored:
    // the pane keeps showing the earlier values until it is built again.
    const onStorage = (event: StorageEvent) => {
      if (event.newValue === null || event.newValue === "") return;
      if (event.key === keys.userData) setUser(parseStoredUser(event.newValue));
      if (event.key === keys.accessTokenExpiry) setExpiry(event.newValue);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);

  const id = userId(user);

  return (
    <div className="h-[282px]">
      <div className="mb-2 flex items-center">
        {id !== null && (
          <Avatar className="mr-3 h-16 w-16">
            <AvatarImage src={avatarUrl(id, user?.avatar)} alt="avatar" />
            <AvatarFallback>U</AvatarFallback>
          </Avatar>
        )}
        <div>
          <p className="my-3 font-bold">
            {id !== null ? `${typeof user?.global_name === "string" ? user.global_name : ""} (${id})` : "Please Login to use Quillvane"}
          </p>
          {expiry !== null && expiry !== "" && (
            <p className="text-sm">
              <b>Token Expires</b> {distanceInWords(expiry) ?? ""}
            </p>
          )}
        </div>
      </div>
      <div className="flex gap-4 pb-4">
        <Button size="sm" className="w-[100px]" disabled={id === null} onClick={() => setLogoutOpen(true)}>
          Logout
        </Button>
        <Button size="sm" className="w-[100px]" onClick={() => setQuitOpen(true)}>
          Quit
        </Button>
        <Developer />
      </div>
      <AppInfo />

      <ConfirmDialog
        open={logoutOpen}
        onOpenChange={setLogoutOpen}
        title="Logout"
        text="Are you sure you want to log out of Quillvane?"
        confirm={{
          label: "Confirm Logout",
          variant: "default",
          onClick: () => {
            setLogoutOpen(false);
            logout();
            setExpiry(null);
            setUser(null);
          },
        }}
      />
      <ConfirmDialog
        open={quitOpen}
        onOpenChange={setQuitOpen}
        title="Quit Quillvane"
        text="Are you sure you want to quit the Quillvane app?"
        confirm={{ label: "Quit", variant: "destructive", onClick: () => void quitFromSettings() }}
      />
    </div>
  );
}
