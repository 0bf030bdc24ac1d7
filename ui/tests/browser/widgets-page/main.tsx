// A bare page for the browser tests of the generic widgets, each as a view would use it.
import "@/index.css";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { Avatar, AvatarFallback, AvatarImage } from "@/components/ui/avatar";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Dialog, DialogContent, DialogFooter, DialogTitle, DialogTrigger } from "@/components/ui/dialog";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { TooltipProvider } from "@/components/ui/tooltip";

function Gallery() {
  const [clicks, setClicks] = useState(0);
  const [checked, setChecked] = useState<boolean | "indeterminate">(false);
  return (
    <div className="dark">
      <Button variant="ghost" className="hover:bg-red-500">
        Ghost red
      </Button>
      <Button variant="outline" className="text-[#00ff00]">
        Outline
      </Button>
      <Button disabled onClick={() => setClicks((count) => count + 1)}>
        Disabled
      </Button>
      <output id="clicks">{clicks}</output>
      <Checkbox id="box" checked={checked} onCheckedChange={setChecked} />
      <output id="checked">{String(checked)}</output>
      <Dialog>
        <DialogTrigger asChild>
          <Button>Open</Button>
        </DialogTrigger>
        <DialogContent className="w-[80%]">
          <DialogTitle>Title</DialogTitle>
          <DialogFooter>
            <Button>First</Button>
            <Button>Last</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <Tabs defaultValue="one">
        <TabsList>
          <TabsTrigger value="one">One</TabsTrigger>
          <TabsTrigger value="two">Two</TabsTrigger>
        </TabsList>
        <TabsContent value="one" forceMount>
          Kept panel
        </TabsContent>
        <TabsContent value="two">Second panel</TabsContent>
      </Tabs>
      <Avatar>
        <AvatarImage src="/missing.png" alt="picture" />
        <AvatarFallback>FB</AvatarFallback>
      </Avatar>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <TooltipProvider>
    <Gallery />
  </TooltipProvider>,
);
