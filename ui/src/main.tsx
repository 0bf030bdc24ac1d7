import { createRoot } from "react-dom/client";
import "./index.css";

// The views are mounted here once they exist; until then the root stays empty.
const rootElement = document.getElementById("root");
if (rootElement === null) {
  throw new Error('the page has no element with the id "root"');
}
createRoot(rootElement).render(null);
