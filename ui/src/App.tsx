import { useEffect } from "react";
import { Route as RouteElement } from "react-router-dom";
import { PageRoutes } from "./crash-reporting";
import { useAlign } from "./hooks/use-align";
import { useDisableWebFeatures } from "./hooks/use-disable-web-features";
import { usePin } from "./hooks/use-pin";
import { useSocket } from "./hooks/use-socket";
import { useUpdate } from "./hooks/use-update";
import { Route } from "./routes";
import { useAppStore } from "./store";
import { joinClasses } from "./utils/cn";
import { ChannelView } from "./views/channel";
import { ErrorView } from "./views/error";
import { MainView } from "./views/main";
import { SettingsView } from "./views/settings";
import { NavBar } from "./components/nav-bar";
import { Toaster } from "./components/ui/toaster";

/** The page's root: the container every view is drawn in, and the route table. */
export function App() {
  useDisableWebFeatures();
  useSocket();

  useEffect(() => {
    console.log(`%cQuillvane ${window.location.hash} Window`, "font-size: 20px; color: #00dffd");
  }, []);

  const update = useUpdate();
  const visible = useAppStore((state) => state.visible);
  const pin = usePin();
  const { horizontal, setHorizontalDirection } = useAlign();

  return (
    <div
      className={joinClasses(
        "h-screen select-none rounded-lg text-white",
        visible ? "opacity-100" : "opacity-0",
        // The border marks the window as movable and sizable; a pinned window has none.
        !pin && "border border-[#52525b]",
      )}
    >
      {!pin && (
        <NavBar
          isUpdateAvailable={update?.available ?? false}
          pin={pin}
          alignDirection={horizontal}
          setAlignDirection={setHorizontalDirection}
        />
      )}
      <Toaster />
      <PageRoutes>
        <RouteElement path={Route.Authorise} element={<MainView />} />
        <RouteElement path={Route.Channel} element={<ChannelView alignDirection={horizontal} />} />
        <RouteElement path={Route.Error} element={<ErrorView />} />
        <RouteElement path={Route.Settings} element={<SettingsView update={update} />} />
      </PageRoutes>
    </div>
  );
}
