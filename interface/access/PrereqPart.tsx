// The prerequisite list as a frame part, for the setup's team section: the items it is handed,
// each with its way out.
import { PrereqList } from './Hinweis';
import { runPrereq } from './prereqActions';
import type { PrereqItem } from './prereqs';

export default function PrereqPart({ list }: { list?: readonly PrereqItem[] }) {
  return <PrereqList list={list ?? []} run={(item) => void runPrereq(item)} />;
}
