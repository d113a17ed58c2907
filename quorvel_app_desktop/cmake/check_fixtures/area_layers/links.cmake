# The areas of the planted cases, lowest first, and what each one links.
set(AREAS domain cloud reports)
set(LINKS_domain)
set(LINKS_cloud domain)
set(LINKS_reports cloud domain)
