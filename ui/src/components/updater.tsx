import { Download } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { Events, listen, process } from "@/bridge";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogClose,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogTitle,
} from "@/components/ui/dialog";
import type { Update } from "@/hooks/use-update";

/**
 * The settings window's update offer: a bar that opens a confirmation dialog,
 * then, once confirmed, the "Updating..." bar for as long as the page lives.
 * The install ends the application; a failure is written to the console
 * (only there: it is no crash to report) and the bar stays.
 */
export function Updater({ update }: { update: Update }) {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [updating, setUpdating] = useState(false);

  useEffect(() => {
    // Sent by the shell to the settings window when the overlay's update button asks for the dialog.
    const subscription = listen(Events.showUpdateModal, () => setDialogOpen(true));
    return () => {
      void subscription.then((unlisten) => unlisten());
    };
  }, []);

  const install = async (event: FormEvent) => {
    event.preventDefault();
    console.log("starting update...");
    setUpdating(true);
    console.log("installing update...");
    try {
      // Progress messages are not shown.
      await update.downloadAndInstall();
      console.log("restarting app...");
      await process.relaunch();
    } catch (error: unknown) {
      console.error(error);
    }
  };

  if (updating) {
    return (
      <div className="flex h-12 cursor-pointer items-center justify-center bg-[#16a34a] py-2 text-xl font-bold text-white">
        Updating...
      </div>
    );
  }

  return (
    <Dialog open={dialogOpen} onOpenChange={setDialogOpen}>
      <button
        type="button"
        className="flex h-12 w-full items-center justify-center bg-[#3b82f6] font-bold text-white"
        onClick={() => setDialogOpen(true)}
      >
        <Download className="mr-2 h-6 w-6" aria-hidden="true" />
        Update Available! Click here to update
      </button>
      <DialogContent className="w-[80%]">
        <form onSubmit={(event) => void install(event)}>
          <DialogTitle className="mb-4 text-xl text-white">Update Quillvane</DialogTitle>
          <DialogDescription className="mb-4 text-xl text-white">
            Are you sure you want to update Quillvane?
          </DialogDescription>
          <DialogFooter>
            <DialogClose asChild>
              <Button type="button" variant="secondary">
                Cancel
              </Button>
            </DialogClose>
            <Button type="submit">Update</Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
